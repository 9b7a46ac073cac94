// The certificates of an emulator started without --cert and --key: a CA and
// a server certificate made for this run and its address, in a directory of
// its own (mode 0700, the running user's) that goes when the emulator stops.
// The CA's key is never written, so nothing else can be signed with it.
#pragma once

#include "protocol/Descriptor.h"

#include <string>

class RunCertificate {
public:
    RunCertificate() = default;
    ~RunCertificate();
    RunCertificate(const RunCertificate&) = delete;
    RunCertificate& operator=(const RunCertificate&) = delete;

    // Makes the directory and writes ca.pem, server.pem and server-key.pem
    // (0600) into it; the server certificate names `address` (an IP address,
    // or a host name). 0, or -1 with `error` set.
    int make(const std::string& address, std::string& error);

    std::string caFile() const { return directory_ + "/ca.pem"; }
    std::string certFile() const { return directory_ + "/server.pem"; }
    std::string keyFile() const { return directory_ + "/server-key.pem"; }

private:
    std::string directory_;
    Descriptor fd_;
};

// A worker that carries one controller command to the controller and back:
// its own SOAP context and connection, the answer copied into the caller's
// records and the outcome into the session state it was given.
//
// One construction shape per kind of input; a code that does not belong to
// the shape leaves the worker without a command, and running it then only
// records status 1004.
#pragma once

#include <memory>
#include <string>

#include "commands/CommandClient.h"
#include "commands/SessionState.h"
#include "commands/Thread.h"
#include "protocol/Records.h"

struct cvSoapDestinations;
struct cvSoapJob;

class cvSoapThread : public cvThread {
public:
    using Session = std::shared_ptr<cvSessionState>;

    // CMD_GET_RACK_NAME
    static std::unique_ptr<cvSoapThread> forText(int code, std::string& text, Session session);
    // CMD_GET_CV_INFO, CMD_GET_CV_STATUS, CMD_GET_CV_NETWORK_INFO
    static std::unique_ptr<cvSoapThread> forRecord(int code, ControllerInfoEntry& info, Session session);
    static std::unique_ptr<cvSoapThread> forRecord(int code, ControllerStatusEntry& status, Session session);
    static std::unique_ptr<cvSoapThread> forRecord(int code, ControllerNetworkEntry& network, Session session);
    // CMD_GET_CV_ID
    static std::unique_ptr<cvSoapThread> forInteger(int code, int& integer, Session session);
    // CMD_GET_ALL_EVENTS
    static std::unique_ptr<cvSoapThread> forEvents(int code, cvEventList& events, Session session);
    // CMD_UPLOAD_FILE
    static std::unique_ptr<cvSoapThread> forUpload(int code, const cvUploadImage& image, int fileType,
                                                   std::string& fileToken, Session session);
    // CMD_FLASH
    static std::unique_ptr<cvSoapThread> forFlash(int code, const std::string& fileToken, bool enhanced,
                                                  Session session);
    // CMD_LOGIN
    static std::unique_ptr<cvSoapThread> forLogin(int code, const std::string& userName, const std::string& password,
                                                  Session session);
    // CMD_GET_SYSLOG
    static std::unique_ptr<cvSoapThread> forSyslog(int code, std::string& syslog, int maxSize, Session session);
    // CMD_SUBSCRIBE, CMD_UNSUBSCRIBE
    static std::unique_ptr<cvSoapThread> forCommand(int code, Session session);

    ~cvSoapThread() override;

    // The command this worker carries out, CMD_NONE when the shape did not fit.
    int command() const;

protected:
    Work work() override;

private:
    cvSoapThread(int code, bool fits, Session session);
    static std::unique_ptr<cvSoapThread> create(int code, bool fits, Session session);
    template <typename T>
    static std::unique_ptr<cvSoapThread> withDestination(int code, int expected, T* cvSoapDestinations::*slot,
                                                         T& destination, Session session);

    std::shared_ptr<cvSoapJob> job_;
};

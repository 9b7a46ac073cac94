// How the client authenticates the controller's TLS certificate.
#pragma once

#include <string>

struct cvTlsOptions {
    std::string caFile;    // "-cacert": trust this CA or certificate instead of the system store
    bool insecure = false; // "-insecure": no chain or name verification
    // "-pinnedpubkey": pins separated by ';', one of which the controller's
    // key must match on every connection; empty: no pinning.
    std::string pinnedPublicKeys;
};

/*
 * Formats the SOAP runtime's compile-time version number and passes on the TLS library's own text.
 */
#include "protocol/RuntimeVersions.h"

#include <openssl/crypto.h>

#include "stdsoap2.h"

// 208124 / 1000 is 208, and % 100 leaves 8.
std::string cvSoapRuntimeVersion()
{
    // GSOAP_VERSION is major * 100000 + minor * 1000 + patch (208124 for 2.8.124).
    return "gSOAP " + std::to_string(GSOAP_VERSION / 100000) + "." + std::to_string(GSOAP_VERSION / 1000 % 100) + "." +
           std::to_string(GSOAP_VERSION % 1000);
}

std::string cvTlsLibraryVersion()
{
    return OpenSSL_version(OPENSSL_VERSION);
}

// The versions of the SOAP runtime and of the TLS library the process runs with.
#pragma once

#include <string>

// "gSOAP 2.8.124": the runtime's entry points carry its version in their
// names, so the library loaded is always the one this build was made for.
std::string cvSoapRuntimeVersion();

// OpenSSL's own text for the library loaded, such as "OpenSSL 3.0.15 3 Sep 2024".
std::string cvTlsLibraryVersion();

// TLS for the connection to the controller. By default the controller's
// certificate chain must verify against the system trust store (or the CA
// file of the options) and must name the address the program connects to.
// With pins in the options the controller's public key must also match one of
// them, on every connection; with "insecure" the pin alone decides.
#pragma once

#include <string>

#include "protocol/TlsOptions.h"

struct soap;
struct cvConnectionFailure;

// Initialises the TLS library once per process (safe from any thread) and sets
// up the context's TLS client side for the controller at `address`: a TLS
// context shared with every other request made with the same options, address
// and CA file content, built by the first of them. Returns SOAP_OK, or the
// runtime's error with the failure recorded in the context's fault (detail
// text only, like a failed connection).
int cvSetupClientTls(struct soap* soap, const cvTlsOptions& options, const std::string& address);

// After a failed exchange: OpenSSL's reason when the controller's certificate
// was rejected (chain, validity or name), the pin of the key it presented when
// that matched no pin, otherwise empty.
std::string cvTlsVerificationFailure(const struct soap* soap);

// After a failed exchange whose controller certificate was rejected: stage
// Certificate, the host and port, that certificate's names and the pin of its
// key, into failure.
void cvTlsRejectedCertificate(const struct soap* soap, cvConnectionFailure& failure);

// After a failed TLS set-up: the CA file of the options and why it cannot be
// used ("<path>: not a regular file"), when that was the failure; otherwise
// empty. A missing, unreadable or non-regular CA file, or one without a PEM
// certificate, fails the set-up before any connection is made.
std::string cvTlsCaFileProblem(const struct soap* soap);

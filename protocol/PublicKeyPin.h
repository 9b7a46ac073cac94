// Public-key pins as administrators write them: "sha256//" followed by the
// base64 of the SHA-256 digest of a certificate's SubjectPublicKeyInfo.
#pragma once

#include <string>
#include <vector>

#include <openssl/x509.h>

// True for "sha256//" followed by the padded, canonical base64 of 32 bytes.
bool cvIsPin(const std::string& text);

// Splits "pin;pin;..." into its pins. False when any part is not a pin (an
// empty text or an empty part included).
bool cvParsePins(const std::string& text, std::vector<std::string>& pins);

// The pin of the certificate's public key; empty when it cannot be computed.
std::string cvPublicKeyPin(X509* certificate);

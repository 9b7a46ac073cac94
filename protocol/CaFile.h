// The CA file given with "-cacert", read into the trust store of a TLS context.
#pragma once

#include <string>

#include <openssl/types.h>

// Adds the PEM certificates of the file at `path` to the context's trust
// store. False, with `problem` saying why, when the file cannot serve: it
// cannot be opened or read, is not a regular file (a FIFO or a device would
// hold the command forever), is too large for a CA file or holds no PEM
// certificate.
bool cvTrustCaFile(SSL_CTX* context, const std::string& path, std::string& problem);

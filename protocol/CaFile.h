// The CA file given with "-cacert", read into the trust store of a TLS context.
#pragma once

#include <string>

#include <openssl/types.h>

// Reads the file at `path` into `content`. False, with `problem` saying why,
// when it cannot be opened or read, is not a regular file (a FIFO or a device
// would hold the command forever) or is too large for a CA file.
bool cvReadCaFile(const std::string& path, std::string& content, std::string& problem);

// Adds the PEM certificates of a CA file's `content` to the context's trust
// store. False, with `problem` saying why, when it holds none.
bool cvTrustCaCertificates(SSL_CTX* context, const std::string& content, std::string& problem);

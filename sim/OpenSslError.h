// The text of the TLS library's oldest pending error, for the emulator's refusals.
#pragma once

#include <openssl/err.h>

#include <string>

inline std::string opensslError()
{
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return text;
}

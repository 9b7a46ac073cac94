// Status codes: their messages and the process exit status they give.
#pragma once

#include <string>

std::string statusMessage(int code, const std::string& text);
int exitStatusFor(int status);

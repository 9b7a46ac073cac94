// Firmware version texts M.mm and their integer codes M * 256 + 0xmm.
#pragma once

#include <string>

// 0 and the code in `code`, or -1 with `code` untouched when the text is no version.
int parseVersionCode(const std::string& text, int& code);

// The code printed back as "M.mm" (minor as two hexadecimal digits).
std::string formatVersionCode(int code);

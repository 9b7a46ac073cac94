#include "app/Console.h"

#include <cstdio>

#include "app/Status.h"
#include "app/Texts.h"

void printText(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void printStatusLine(const std::string& message, int code)
{
    if (isSuccessReport(code))
        printText("\n" + message + "\n\n");
    else
        printText("\n" + std::string(cvText::ERROR_PREFIX) + std::to_string(code) + ": " + message + "\n\n");
}

std::string fillFormat(const char* format, const std::string& text)
{
    std::string filled(format);
    const auto slot = filled.find("%s");
    if (slot != std::string::npos)
        filled.replace(slot, 2, text);
    return filled;
}

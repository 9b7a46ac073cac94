#include <cctype>

#include "app/Console.h"
#include "app/cvTerminal.h"
#include "app/cvTexts.h"
#include "app/cvUpgrade.h"

namespace {

bool confirms(std::string answer)
{
    for (char& c : answer)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return answer == "Y" || answer == "YES";
}

} // namespace

int cvUpgrade::askYesNo(const std::string& question)
{
    printText(question + "? (yes/no) ");
    std::string answer;
    const int result = readTerminalLine(answer, '\0');
    printText("\n");
    if (result == TERMINAL_FAILED) {
        reportStatus(cvText::TERMINAL_ERROR, 4166);
        return 4166;
    }
    if (result == TERMINAL_CANCELLED || !confirms(answer)) {
        reportStatus("", 4120);
        return 4120;
    }
    return 0;
}

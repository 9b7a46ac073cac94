/*
 * Asks a question on the terminal and turns the answer into a status. Y or YES in any letter case
 * confirms; anything else, an empty line included, cancels.
 */
#include <cctype>

#include "app/Console.h"
#include "app/Terminal.h"
#include "app/Status.h"
#include "app/Texts.h"
#include "app/Application.h"

namespace {

bool confirms(std::string answer)
{
    // toupper is undefined for negative char values, hence the cast to unsigned char.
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
        reportStatus(cvText::TERMINAL_ERROR, STATUS_OTHER_FAILURE);
        return STATUS_OTHER_FAILURE;
    }
    if (result == TERMINAL_CANCELLED || !confirms(answer)) {
        reportStatus("", STATUS_CANCELLED);
        return STATUS_CANCELLED;
    }
    return 0;
}

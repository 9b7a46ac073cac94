/*
 * Builds the help text as one string and prints it with a single call, or prints nothing when the
 * run is quiet. usageRow lines up the descriptions, and logDirectoryHelp supplies the one
 * description that spans two lines.
 */
#include "app/Console.h"
#include "app/Texts.h"
#include "app/Application.h"

namespace {

constexpr std::size_t OPTION_COLUMN = 36;

std::string usageRow(const std::string& option, const std::string& description)
{
    std::string row = option;
    // The 19 characters of "{-h, -help, --help}" get 17 spaces. The test also keeps the unsigned
    // subtraction from wrapping: a longer option is followed directly by its description.
    if (row.size() < OPTION_COLUMN)
        row.append(OPTION_COLUMN - row.size(), ' ');
    return row + description;
}

std::string logDirectoryHelp()
{
    // The indent must equal usageRow's column, hence the shared constant.
    return std::string(cvText::HELP_LOG) + std::string(OPTION_COLUMN, ' ') + cvText::DEFAULT_LOG_BASE +
           cvText::LOG_SUBDIRECTORIES + "/<cvNetAddress>/" + cvText::LOG_FILE_NAME;
}

} // namespace

void cvUpgrade::printUsage()
{
    if (quiet())
        return;
    std::string text = std::string("\n") + cvText::BANNER + "\n" + cvText::COPYRIGHT + "\n\n" + cvText::USAGE + "\n\n" +
                       cvText::OPTIONS + "\n";
    text += usageRow("{-user, --user} <username>", cvText::HELP_USER) + "\n";
    text += usageRow("{-passwd, --passwd} <password>", cvText::HELP_PASSWD) + "\n";
    text += usageRow("{-target, --target} <cvNetAddress>", cvText::HELP_TARGET) + "\n";
    text += usageRow("{-s, -silent, --silent}", cvText::HELP_SILENT) + "\n";
    text += usageRow("{-f, -force, --force}", cvText::HELP_FORCE) + "\n";
    text += usageRow("{-l, -log, --log, -logdir} <logDir>", logDirectoryHelp()) + "\n";
    text += usageRow("{-h, -help, --help}", cvText::HELP_HELP) + "\n";
    text += usageRow("{-cacert, --cacert} <file>", cvText::HELP_CACERT) + "\n";
    text += usageRow("{-insecure, --insecure}", cvText::HELP_INSECURE);
    printText(text + "\n\n");
}

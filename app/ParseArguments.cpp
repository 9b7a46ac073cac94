/*
 * Reads the command line into settings and decides whether the run may go on. readCommandLine
 * resets the settings, stores the words, wipes the password from argv, settles the output mode,
 * answers help, and only then takes missing values from the environment and checks the target.
 * parseArguments adds the root check and hands over to prepareRun; the first nonzero status ends
 * the sequence.
 */
#include <cstring>
#include <vector>

#include "app/InterruptState.h"
#include "app/OptionTable.h"
#include "app/TargetName.h"
#include "app/Terminal.h"
#include "app/Status.h"
#include "app/Texts.h"
#include "app/Application.h"

namespace {

void resetSettings(cvSettings& settings)
{
    settings.discoveryOnly = false;
    settings.userName.clear();
    settings.password.clear();
    settings.target.clear();
    settings.silent = false;
    settings.force = false;
    settings.deploymentMode = false;
    settings.help = false;
    settings.debug = false;
    settings.firmwareFile.clear();
    settings.tempValue.clear();
    // A marker rather than an empty string, so that the shortening of the version can skip an
    // option that was not given.
    settings.version = VERSION_ABSENT;
    settings.reboot = false;
    settings.caFile.clear();
    settings.insecure = false;
}

// Reads the words into settings; 0 or STATUS_INVALID_PARAMETER. passwordWords receives the
// indexes of the words that became the password.
int readOptions(cvSettings& settings, int argc, char** argv, std::vector<int>& passwordWords)
{
    // Points to the field awaiting its value. In "-temp -h x" it survives the help flag and x is
    // stored; in "-temp -s x" it is dropped and x is invalid.
    std::string cvSettings::*pending = nullptr;
    for (int i = 1; i < argc; ++i) {
        const OptionRow* row = findOption(argv[i]);
        if (row != nullptr && row->kind == OptionKind::Value) {
            pending = row->text;
        } else if (row != nullptr && row->kind == OptionKind::Help) {
            settings.*(row->flag) = true; // a pending value slot stays pending
        } else if (row != nullptr) {
            settings.*(row->flag) = true;
            pending = nullptr;
        } else if (pending != nullptr) {
            settings.*pending = argv[i];
            if (pending == &cvSettings::password)
                passwordWords.push_back(i);
            pending = nullptr;
        } else {
            return STATUS_INVALID_PARAMETER;
        }
        // Catches a value option with nothing after it.
        if (i == argc - 1 && pending != nullptr)
            return STATUS_INVALID_PARAMETER;
    }
    return 0;
}

// The process list shows argv to every user: hide the password given there.
void wipeWords(char** argv, const std::vector<int>& indexes)
{
    // Changes the process's own argument memory, after the values have been copied into settings.
    for (const int i : indexes)
        std::memset(argv[i], 'x', std::strlen(argv[i]));
}

void fillFromEnvironment(std::string& field, const std::string& captured)
{
    if (field.empty() && !captured.empty())
        field = captured;
}

} // namespace

int cvUpgrade::readCommandLine(int argc, char** argv, bool& logGiven)
{
    resetSettings(settings);
    std::vector<int> passwordWords;
    const int status = readOptions(settings, argc, argv, passwordWords);
    // Done before any return, so the password is hidden on an invalid line too.
    wipeWords(argv, passwordWords);

    logGiven = !settings.logBase.empty();
    // Deliberate, and part of the program's contract: a "-version" value longer than four
    // characters loses its last one ("3.600" is read as "3.60", "3.61" stays as it is).
    if (settings.version != VERSION_ABSENT && settings.version.size() > 4)
        settings.version.pop_back();
    // Needed before the status below is printed; flags ahead of a bad word still count.
    outputMode = outputModeFor(settings);
    if (quiet())
        settings.debug = false;

    if (status == STATUS_INVALID_PARAMETER) {
        printStatus(cvText::INVALID_PARAMETER, STATUS_INVALID_PARAMETER);
        return STATUS_INVALID_PARAMETER;
    }
    if (settings.help) {
        printUsage();
        return STATUS_NOTHING_TO_DO;
    }
    // Only empty fields are filled, so the command line takes precedence. The target is checked
    // afterwards, which covers both sources.
    fillFromEnvironment(settings.target, environmentAddress);
    fillFromEnvironment(settings.userName, environmentUserName);
    fillFromEnvironment(settings.password, environmentPassword);
    if (!settings.target.empty() && !isValidTarget(settings.target)) {
        printStatus(cvText::INVALID_PARAMETER, STATUS_INVALID_PARAMETER);
        return STATUS_INVALID_PARAMETER;
    }
    return 0;
}

int cvUpgrade::parseArguments(int argc, char** argv)
{
    bool logGiven = false;
    if (const int status = readCommandLine(argc, argv, logGiven))
        return status;
    // Comes after the command line, so help is available without root.
    if (!isRootUser()) {
        printStatus(cvText::NOT_ROOT, STATUS_NOT_ROOT);
        return STATUS_NOT_ROOT;
    }
    return prepareRun(logGiven);
}

/*
 * Maps each accepted command-line word to the settings field it sets, through pointers to members.
 * findOption walks the table and hands back the matching row, whose kind tells the caller which of
 * the two pointers to use. The table is constant and built once, so a returned row stays valid
 * after the call.
 */
#include "app/OptionTable.h"

namespace {

// A value row leaves the flag pointer null, so a caller must look at kind before it uses either
// pointer.
OptionRow valueRow(std::vector<std::string> forms, std::string cvSettings::*field)
{
    return OptionRow{std::move(forms), OptionKind::Value, field, nullptr};
}

OptionRow flagRow(std::vector<std::string> forms, bool cvSettings::*field)
{
    return OptionRow{std::move(forms), OptionKind::Flag, nullptr, field};
}

const std::vector<OptionRow>& optionTable()
{
    // The help row is written out because it has a kind of its own, though it points to a bool as
    // a flag row does.
    static const std::vector<OptionRow> table = {
        valueRow({"-user", "/user", "--user", "-username", "/username", "--username"}, &cvSettings::userName),
        valueRow({"-passwd", "/passwd", "--passwd"}, &cvSettings::password),
        valueRow({"-version", "/version", "--version"}, &cvSettings::version),
        OptionRow{{"-help", "/help", "--help", "-h", "/h", "/?"}, OptionKind::Help, nullptr, &cvSettings::help},
        valueRow({"-temp", "/temp", "--temp"}, &cvSettings::tempValue),
        flagRow({"-d", "/d"}, &cvSettings::discoveryOnly),
        flagRow({"-f", "/f", "-force", "/force", "--force"}, &cvSettings::force),
        flagRow({"-SMPJTB", "/SMPJTB", "--SMPJTB"}, &cvSettings::deploymentMode),
        valueRow({"-file", "/file", "--file"}, &cvSettings::firmwareFile),
        valueRow({"-l", "/l", "-log", "/log", "--log", "/logdir", "-logdir", "--logdir"}, &cvSettings::logBase),
        valueRow({"-target", "/target", "--target"}, &cvSettings::target),
        flagRow({"-s", "/s", "-silent", "/silent", "--silent"}, &cvSettings::silent),
        flagRow({"-debug", "/debug", "--debug"}, &cvSettings::debug),
        flagRow({"--reboot", "-r", "/reboot", "/r"}, &cvSettings::reboot),
        valueRow({"-cacert", "/cacert", "--cacert"}, &cvSettings::caFile),
        flagRow({"-insecure", "/insecure", "--insecure"}, &cvSettings::insecure),
    };
    return table;
}

} // namespace

const OptionRow* findOption(const std::string& word)
{
    for (const OptionRow& row : optionTable())
        for (const std::string& form : row.forms)
            if (form == word)
                return &row;
    return nullptr;
}

#include <unistd.h>

#include <vector>

#include "app/Application.h"

// The directory of the firmware file; a bare file name lies in the working directory.
void cvUpgrade::findFirmwareDirectory()
{
    const std::string& file = settings.firmwareFile;
    const std::string::size_type slash = file.rfind('/');
    if (slash != std::string::npos) {
        firmwareDirectory = file.substr(0, slash);
        return;
    }
    std::vector<char> buffer(4096);
    firmwareDirectory = ::getcwd(buffer.data(), buffer.size()) != nullptr ? buffer.data() : "";
}

#include <fcntl.h>
#include <unistd.h>

#include "app/cvTexts.h"
#include "app/cvUpgrade.h"

int cvUpgrade::writeDiscoveryFile(const std::string& text)
{
    const int fd = open(settings.discoveryFilePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        printStatus(cvText::DISCOVERY_FILE_ERROR, 4168);
        return 4168;
    }
    if (!text.empty() && write(fd, text.data(), text.size()) <= 0) {
        close(fd);
        printStatus(cvText::DISCOVERY_FILE_ERROR, 4168);
        return 4168;
    }
    close(fd);
    return 0;
}

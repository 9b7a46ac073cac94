/*
 * Replaces the discovery file's content with the given text, showing a failed open or write as
 * STATUS_DISCOVERY_FILE.
 */
#include <fcntl.h>
#include <unistd.h>

#include "app/Status.h"
#include "app/Texts.h"
#include "app/Application.h"

int cvUpgrade::writeDiscoveryFile(const std::string& text)
{
    const int fd = open(settings.discoveryFilePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        printStatus(cvText::DISCOVERY_FILE_ERROR, STATUS_DISCOVERY_FILE);
        return STATUS_DISCOVERY_FILE;
    }
    // Empty text skips the write, whose result of 0 would count as a failure; O_TRUNC has already
    // emptied the file.
    if (!text.empty() && write(fd, text.data(), text.size()) <= 0) {
        close(fd);
        printStatus(cvText::DISCOVERY_FILE_ERROR, STATUS_DISCOVERY_FILE);
        return STATUS_DISCOVERY_FILE;
    }
    close(fd);
    return 0;
}

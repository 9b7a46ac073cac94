#include "app/TrustedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/Texts.h"

namespace {

// False, with why into reason when given.
bool refuse(std::string* reason, const std::string& why)
{
    if (reason != nullptr)
        *reason = why;
    return false;
}

bool callFailed(std::string* reason)
{
    return refuse(reason, failedCallReason(errno));
}

} // namespace

std::string failedCallReason(int error)
{
    // Every open here refuses to follow a link with ELOOP, whose own text would speak of too many levels; a
    // non-blocking open for writing meets a FIFO without a reader, or a socket, with ENXIO.
    if (error == ELOOP)
        return cvText::SYMBOLIC_LINK;
    return error == ENXIO ? cvText::NOT_REGULAR : std::strerror(error);
}

bool isTrustedDirectory(int fd, std::string* reason)
{
    struct stat entry {};
    if (fstat(fd, &entry) != 0)
        return callFailed(reason);
    if (!S_ISDIR(entry.st_mode))
        return refuse(reason, std::strerror(ENOTDIR));
    if (entry.st_uid != 0)
        return refuse(reason, cvText::NOT_ROOTS);
    if ((entry.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (entry.st_mode & S_ISVTX) == 0)
        return refuse(reason, cvText::WRITABLE_BY_OTHERS);
    return true;
}

Descriptor openDirectory(int at, const std::string& name, bool create, std::string* reason)
{
    bool created = false;
    if (create) {
        created = mkdirat(at, name.c_str(), TRUSTED_DIRECTORY_MODE) == 0;
        if (!created && errno != EEXIST) {
            callFailed(reason);
            return Descriptor();
        }
    }
    Descriptor directory(openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.valid() || (created && fchmod(directory.get(), TRUSTED_DIRECTORY_MODE) != 0)) {
        const int error = errno;
        // A link to a directory is refused as not being one; say which it is.
        struct stat entry {};
        const bool link =
            error == ENOTDIR && fstatat(at, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode);
        refuse(reason, link ? std::string(cvText::SYMBOLIC_LINK) : failedCallReason(error));
        return Descriptor();
    }
    if (!isTrustedDirectory(directory.get(), reason))
        return Descriptor();
    return directory;
}

Descriptor openTrustedDirectoryPath(const std::string& filePath)
{
    const auto slash = filePath.rfind('/');
    const std::string directoryPath = slash == std::string::npos ? std::string() : filePath.substr(0, slash);
    // A relative path starts at the working directory, an absolute one at the root.
    Descriptor directory = openDirectory(AT_FDCWD, filePath.compare(0, 1, "/") == 0 ? "/" : ".", false);
    std::string::size_type start = 0;
    while (directory.valid() && start < directoryPath.size()) {
        const auto end = std::min(directoryPath.find('/', start), directoryPath.size());
        const std::string part = directoryPath.substr(start, end - start);
        if (!part.empty() && part != ".")
            directory = openDirectory(directory.get(), part, false);
        start = end + 1;
    }
    return directory;
}

std::string fileName(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

bool isReplaceable(int directory, const std::string& name)
{
    struct stat entry {};
    if (fstatat(directory, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    return S_ISREG(entry.st_mode);
}

bool replaceFile(int directory, const std::string& name, const std::string& text, std::string* reason)
{
    const std::string temporary = "." + name + "." + std::to_string(getpid());
    // Left by an earlier process that had this id and was killed; unlinkat never follows a link.
    unlinkat(directory, temporary.c_str(), 0);
    bool written = false;
    int error = 0;
    {
        const Descriptor file(openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     TRUSTED_FILE_MODE));
        // On the disk before the name is: a full or failing file system is told here, not after the rename.
        written = file.valid() && fchmod(file.get(), TRUSTED_FILE_MODE) == 0 && writeAll(file.get(), text) &&
                  fsync(file.get()) == 0;
        error = errno;
    }
    if (written && renameat(directory, temporary.c_str(), directory, name.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        // Under the file's own name: the temporary one goes with the failure.
        refuse(reason, name + ": " + failedCallReason(error));
        unlinkat(directory, temporary.c_str(), 0);
        return false;
    }
    return true;
}

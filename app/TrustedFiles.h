// Files the program writes as root: in directories that only root can change,
// a file replaced whole under a new name of its own, so that nobody can plant a
// name or a link for it to follow and no reader sees half a file.
#pragma once

#include <sys/types.h>

#include <string>

#include "protocol/Descriptor.h"

// Modes set explicitly: the caller's umask must not open these files to other users.
constexpr mode_t TRUSTED_DIRECTORY_MODE = 0750;
constexpr mode_t TRUSTED_FILE_MODE = 0640;

// Where a file could not be written and why: the directory at fault (or holding the file at fault) and
// the reason, the failing call's error text or the rule broken ("cv.log: a symbolic link" for a file).
struct cvFileFailure {
    std::string directory;
    std::string reason;
};

// The text of a failed call's errno as the failure's reason; "a symbolic link" for what O_NOFOLLOW refused,
// "not a regular file" for what O_NONBLOCK refused (a FIFO without a reader, a socket).
std::string failedCallReason(int error);

// Only root can add, remove or rename its entries (others only their own in a sticky one). Why not into
// reason, when given.
bool isTrustedDirectory(int fd, std::string* reason = nullptr);

// The directory name below at, never through a symbolic link as its last part; made first when create is set.
// Invalid unless it is trusted; why into reason, when given.
Descriptor openDirectory(int at, const std::string& name, bool create, std::string* reason = nullptr);

// The directory part of a file path (the working directory for a bare name), reached one part at a time without
// following a symbolic link, every directory on the way trusted. Invalid otherwise.
Descriptor openTrustedDirectoryPath(const std::string& filePath);

// The last part of a path.
std::string fileName(const std::string& path);

// The name is free in directory, or holds a regular file.
bool isReplaceable(int directory, const std::string& name);

// Writes text whole into a new file of mode TRUSTED_FILE_MODE in directory and renames it to name, which replaces
// whatever entry had the name without following it. False, with nothing left behind, when it cannot be written
// whole and renamed; why into reason, when given.
bool replaceFile(int directory, const std::string& name, const std::string& text, std::string* reason = nullptr);

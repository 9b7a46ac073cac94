// An open file descriptor, closed with the object that holds it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// Writes all of `bytes`, in one call unless the system takes fewer. False as soon as a call writes
// nothing or fails: a full disk or a file size limit cuts a write short, and the part written is no
// success.
inline bool writeAll(int fd, const std::string& bytes)
{
    for (std::string::size_type done = 0; done < bytes.size();) {
        const ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<std::string::size_type>(count);
    }
    return true;
}

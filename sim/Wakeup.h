// A descriptor that poll() sees readable once rung, until it is drained: lets
// a thread that waits on sockets or signals also wait for the emulator's own
// events, instead of waking now and then to look.
#pragma once

#include "protocol/Descriptor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

class Wakeup {
public:
    Wakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    // Negative when the descriptor could not be made; the rings are then lost.
    int fd() const { return fd_.get(); }
    void ring() const
    {
        const uint64_t one = 1;
        (void)!write(fd_.get(), &one, sizeof one);
    }
    void drain() const
    {
        uint64_t count = 0;
        (void)!read(fd_.get(), &count, sizeof count);
    }

private:
    Descriptor fd_;
};

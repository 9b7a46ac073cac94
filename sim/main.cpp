// cvemu: the emulated Corvanel controller (docs/emulator.md).
#include "sim/EmuOptions.h"
#include "sim/Emulator.h"

#include <cstdio>
#include <string>

// Bad arguments end the run before any emulation starts, with the reason and usage on stderr;
// requested help goes to stdout and exits with 0.
int main(int argc, char** argv)
{
    EmuOptions options;
    std::string error;
    if (parseEmuOptions(argc, argv, options, error) != 0) {
        std::fprintf(stderr, "cvemu: %s\n%s\n", error.c_str(), EMU_USAGE);
        return EMU_EXIT_USAGE;
    }
    if (options.help) {
        std::printf("%s\n", EMU_USAGE);
        return 0;
    }
    return runEmulator(options);
}

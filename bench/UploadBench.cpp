// Measures the command layer on one image, in a process of its own so that
// its peak memory is the upload's:
//
//   cvupload_bench upload <address> <ca-file> <image>   log in and upload once
//   cvupload_bench checksum <image>                      fileChecksum throughput
//
// Prints one line of figures: wall seconds, CPU seconds (user + system) and
// peak resident memory, or the checksum rate.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/CommandClient.h"
#include "commands/FileChecksum.h"
#include "commands/Sleep.h"

namespace {

double seconds(const timeval& value)
{
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
}

bool waitFor(cvCommandClient& client, int code)
{
    while (client.isRunning(code))
        sleepMilliseconds(10);
    std::string text;
    int status = 0;
    if (client.lastError(text, status)) {
        std::printf("command %d failed: status %d %s\n", code, status, text.c_str());
        return false;
    }
    return true;
}

int upload(const char* address, const char* caFile, const char* image)
{
    const auto start = std::chrono::steady_clock::now();
    cvTlsOptions tls;
    tls.caFile = caFile;
    cvCommandClient client(address, tls);
    if (!client.startLogin("admin", "admin") || !waitFor(client, CMD_LOGIN))
        return 1;
    // Opened and checksummed as the update procedure does before the upload; timed with it.
    cvUploadImage checked;
    if (openUploadImage(image, checked) != cvImageOpening::Opened)
        return 1;
    measureUploadImage(checked);
    std::string token;
    if (!client.startUpload(checked, 0, token) || !waitFor(client, CMD_UPLOAD_FILE))
        return 1;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("wall %.3f s  cpu %.3f s (user %.3f, sys %.3f)  peak rss %.1f MiB\n", wall,
                seconds(usage.ru_utime) + seconds(usage.ru_stime), seconds(usage.ru_utime), seconds(usage.ru_stime),
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}

double cpuSeconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The rate per CPU second as well: on a shared machine the wall clock also
// counts the time other processes held the CPU.
int checksum(const char* image)
{
    fileChecksum(image); // brings the file into the page cache
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const uint32_t value = fileChecksum(image);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuBefore;
    FILE* file = std::fopen(image, "rb");
    if (file == nullptr)
        return 1;
    std::fseek(file, 0, SEEK_END);
    const double bytes = static_cast<double>(std::ftell(file));
    std::fclose(file);
    std::printf("checksum 0x%08X  wall %.3f s (%.2f GB/s)  cpu %.3f s (%.2f GB/s per CPU second)\n", value, elapsed,
                bytes / elapsed / 1e9, cpu, cpu > 0 ? bytes / cpu / 1e9 : 0.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "upload") == 0)
        return upload(argv[2], argv[3], argv[4]);
    if (argc == 3 && std::strcmp(argv[1], "checksum") == 0)
        return checksum(argv[2]);
    std::printf("usage: cvupload_bench upload <address> <ca-file> <image> | checksum <image>\n");
    return 2;
}

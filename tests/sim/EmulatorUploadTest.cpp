// The emulator's upload: the DIME attachment streamed in, its CRC answered.
#include "RawTlsClient.h"
#include "SimClient.h"

#include "sim/Crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

// The sanitizers' own memory would hide the emulator's figure (g++ and clang
// say that they instrument in different ways).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
constexpr bool SANITIZED = __has_feature(address_sanitizer);
#else
constexpr bool SANITIZED = false;
#endif

// Computes the value that the emulator is expected to answer. The whole file goes through one
// crc32Update() call, then uploadChecksum() takes that state together with the byte count, so the
// length is an input of the result too.
uint32_t clientChecksum(const std::string& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    return uploadChecksum(crc32Update(CRC32_START, data, bytes.size()), bytes.size());
}

// Gives the same bytes for the same size, which lets a test compute the expected checksum from its
// own copy. Byte i is (i * 31 + 7) & 0xFF, so the data starts 7, 38, 69; since 31 is odd, all 256
// byte values appear before the sequence repeats.
std::string patterned(size_t size)
{
    std::string bytes;
    for (size_t i = 0; i < size; ++i)
        bytes += static_cast<char>((i * 31 + 7) & 0xFF);
    return bytes;
}

// The upload answer's body, or empty when none came.
std::string upload(const std::string& address, const std::string& key, const std::string& file)
{
    std::string answer;
    // The outcome can be dropped because rawExchange() clears the answer first, so a failed
    // connection leaves it empty.
    rawExchange(address, rawPost(address, "application/dime", dimeUploadMessage(key, file, "/tmp/fw.bin")), answer);
    return answer;
}

// The peak resident memory of a process, in KiB (VmHWM); -1 when unknown.
long peakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind() with position 0 can match only at the start of the line. The number follows
        // after blanks, which std::stol skips, and it stops at the unit behind the digits.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

TEST(EmulatorUpload, AnswersTheCrcOfWhatArrivedAndATokenPerUpload)
{
    const std::string address = "127.0.0.33";
    // The occurrences depend on the order of uploads below: the loop sends seven, so the two
    // uploads after it are the 8th and 9th. A size added to the loop moves both faults.
    EmulatorProcess emu(address, R"({"maxUploadBytes": 100000, "faults": [
        {"operation": "uploadFile", "occurrence": 8, "kind": "wrongCrc"},
        {"operation": "uploadFile", "occurrence": 9, "kind": "wrongCrc", "crc32": " 0042 "}]})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    const std::string key = simLogin(address, "admin", "admin");
    ASSERT_FALSE(key.empty());

    std::vector<std::string> tokens;
    // The sizes sit around the 1024-byte records of dimeUploadMessage(): 1023 fits in one short
    // record, while 1024 and 2048 fill their records and need an empty one to end the message.
    // 99999 stays one byte below the limit.
    for (size_t size : {0, 1, 1023, 1024, 2048, 5000, 99999}) {
        const std::string file = patterned(size);
        const std::string answer = upload(address, key, file);
        EXPECT_NE(answer.find("uploadFileResponseType>"), std::string::npos) << size << "\n" << answer;
        EXPECT_EQ(rawElementText(answer, "crc32"), std::to_string(clientChecksum(file))) << size;
        tokens.push_back(rawElementText(answer, "cvFileToken"));
        EXPECT_FALSE(tokens.back().empty()) << size;
    }
    // std::unique only finds equal neighbours, hence the sort; it returns the end iterator only if
    // no token occurred twice.
    std::sort(tokens.begin(), tokens.end());
    EXPECT_EQ(std::unique(tokens.begin(), tokens.end()), tokens.end()) << "every upload gets its own token";

    const std::string image = patterned(3000);
    EXPECT_EQ(rawElementText(upload(address, key, image), "crc32"), std::to_string(~clientChecksum(image)))
        << "the standard CRC-32 by default";
    // The configured text comes back with its blanks and leading zeros, so it is sent as given and
    // not parsed as a number.
    EXPECT_EQ(rawElementText(upload(address, key, image), "crc32"), " 0042 ");

    EXPECT_EQ(rawElementText(upload(address, key, patterned(100001)), "errorCode"), "16") << "beyond maxUploadBytes";
    EXPECT_EQ(rawElementText(upload(address, "", image), "errorCode"), "9") << "an upload needs a session";
    // The next emulator uses the same address, so this one has to release it first.
    emu.stop();

    // A large image streams to disk: the emulator's memory stays far below its size.
    EmulatorProcess large(address, "{}");
    ASSERT_TRUE(large.ready()) << large.log();
    const std::string file = patterned(48u << 20);
    EXPECT_EQ(rawElementText(upload(address, simLogin(address, "admin", "admin"), file), "crc32"),
              std::to_string(clientChecksum(file)));
    if (!SANITIZED) {
        // VmHWM is a high-water mark, so reading it after the upload still shows the peak, but the
        // process has to be running for its status to be read.
        const long peak = peakResidentKiB(large.pid());
        ASSERT_GT(peak, 0);
        EXPECT_LT(peak, 24 * 1024) << "a 48 MiB upload must not be held in memory";
    }
}

} // namespace

// The emulator's upload: the DIME attachment streamed in, its CRC answered.
#include "RawTlsClient.h"
#include "SimClient.h"

#include "sim/Crc32.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

uint32_t clientChecksum(const std::string& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    return uploadChecksum(crc32Update(CRC32_START, data, bytes.size()), bytes.size());
}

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
    rawExchange(address, rawPost(address, "application/dime", dimeUploadMessage(key, file, "/tmp/fw.bin")), answer);
    return answer;
}

TEST(EmulatorUpload, AnswersTheCrcOfWhatArrivedAndATokenPerUpload)
{
    const std::string address = "127.0.0.33";
    EmulatorProcess emu(address, R"({"maxUploadBytes": 100000, "faults": [
        {"operation": "uploadFile", "occurrence": 8, "kind": "wrongCrc"},
        {"operation": "uploadFile", "occurrence": 9, "kind": "wrongCrc", "crc32": " 0042 "}]})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    const std::string key = simLogin(address, "admin", "admin");
    ASSERT_FALSE(key.empty());

    std::vector<std::string> tokens;
    for (size_t size : {0, 1, 1023, 1024, 2048, 5000, 99999}) {
        const std::string file = patterned(size);
        const std::string answer = upload(address, key, file);
        EXPECT_NE(answer.find("uploadFileResponseType>"), std::string::npos) << size << "\n" << answer;
        EXPECT_EQ(rawElementText(answer, "crc32"), std::to_string(clientChecksum(file))) << size;
        tokens.push_back(rawElementText(answer, "cvFileToken"));
        EXPECT_FALSE(tokens.back().empty()) << size;
    }
    std::sort(tokens.begin(), tokens.end());
    EXPECT_EQ(std::unique(tokens.begin(), tokens.end()), tokens.end()) << "every upload gets its own token";

    const std::string image = patterned(3000);
    EXPECT_EQ(rawElementText(upload(address, key, image), "crc32"), std::to_string(~clientChecksum(image)))
        << "the standard CRC-32 by default";
    EXPECT_EQ(rawElementText(upload(address, key, image), "crc32"), " 0042 ");

    EXPECT_EQ(rawElementText(upload(address, key, patterned(100001)), "errorCode"), "16") << "beyond maxUploadBytes";
    EXPECT_EQ(rawElementText(upload(address, "", image), "errorCode"), "9") << "an upload needs a session";
}

}  // namespace

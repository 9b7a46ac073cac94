// Recording of raw requests for wire-format tests.
#include "RawTlsClient.h"
#include "SimClient.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// Gives an empty list when the directory cannot be opened. Names that start with a dot are
// skipped, which covers "." and "..". The result is sorted because readdir promises no order, and
// the numbered record names then come out in the order of the requests.
std::vector<std::string> filesIn(const std::string& directory)
{
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    }
    if (dir != nullptr)
        closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Binary mode keeps every byte as stored, which the comparison with the sent upload needs. A file
// that cannot be opened gives an empty string.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(EmulatorRecording, OneFilePerRequestWithTheBytesAsSent)
{
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/cvemu-record-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string directory = std::string(pattern) + "/requests"; // created by the emulator
    const std::string address = "127.0.0.37";
    {
        // The emulator object lives in an inner block and is destroyed before its directory is
        // cleaned up below.
        EmulatorProcess emu(address, R"({"faults": [{"operation": "getRackName", "kind": "dropConnection"}]})",
                            directory);
        ASSERT_TRUE(emu.ready()) << emu.log();
        const std::string key = simLogin(address, "admin", "admin");
        SoapPtr soap = simClient(address, key);
        qzcv__getRackNameResponse rack;
        // The connection is dropped instead of answered, but the request still appears as record
        // 0002: recording does not depend on an answer.
        EXPECT_NE(soap_call_qzcv__getRackName(soap.get(), cvEndpointUrl(address).c_str(), "", rack), SOAP_OK);
        std::string answer;
        const std::string upload =
            rawPost(address, "application/dime", dimeUploadMessage(key, std::string(1500, 'z'), "/tmp/fw.bin"));
        rawExchange(address, upload, answer);
        // The emulator does not know an operation called reboot, so this request is recorded under
        // the name "unknown".
        rawExchange(address, rawPost(address, "application/soap+xml", rawEnvelope(key, "<qzcv:reboot/>")), answer);

        const std::vector<std::string> names = filesIn(directory);
        // The number counts requests across all operations, so the sorted list also proves the
        // order in which they arrived.
        ASSERT_EQ(names, (std::vector<std::string>{"0001-userLogIn.http", "0002-getRackName.http",
                                                   "0003-uploadFile.http", "0004-unknown.http"}));
        const std::string login = fileText(directory + "/" + names[0]);
        EXPECT_EQ(login.rfind("POST /qzcv HTTP/1.1\r\n", 0), 0u);
        // The generated client sends its body in chunks, and the record keeps that framing instead
        // of the decoded body.
        EXPECT_NE(login.find("Transfer-Encoding: chunked"), std::string::npos);
        EXPECT_NE(login.find(">admin</qzcv:username>"), std::string::npos);
        EXPECT_EQ(fileText(directory + "/" + names[2]), upload) << "the DIME message byte for byte";
        EXPECT_NE(fileText(directory + "/" + names[3]).find("<qzcv:reboot/>"), std::string::npos);
        struct stat info;
        ASSERT_EQ(stat((directory + "/" + names[0]).c_str(), &info), 0);
        // 077 selects the permission bits of group and others: a mode of 0600 leaves 0, while 0644
        // would leave 044 and fail.
        EXPECT_EQ(info.st_mode & 077, 0u) << "records hold the password: owner only";
    }
    // rmdir removes only empty directories, so the files go first, then the inner directory, then
    // its parent.
    for (const std::string& name : filesIn(directory))
        unlink((directory + "/" + name).c_str());
    rmdir(directory.c_str());
    rmdir(pattern);
}

} // namespace

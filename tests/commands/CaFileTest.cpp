// A -cacert file that cannot serve as a trust store is refused before any
// connection, with the status that names the CA file rather than the
// controller (which 1013 would blame).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "commands/CommandTestSupport.h"
#include "support/TlsTestPeer.h"

namespace {

TEST(CaFile, UnusableCaFileIsRefusedBeforeAnyConnection)
{
    TlsTestPeer::Settings settings;
    settings.address = "127.0.0.165";
    TlsTestPeer peer(settings);
    TemporaryDirectory files;
    ASSERT_EQ(mkfifo((files.path() + "/fifo.pem").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((files.path() + "/directory.pem").c_str(), 0700), 0);
    files.write("empty.pem", "");
    files.write("text.pem", "no certificate here\n");
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {files.path() + "/fifo.pem", "not a regular file"},
        {files.path() + "/directory.pem", "not a regular file"},
        {"/dev/null", "not a regular file"},
        {files.path() + "/missing.pem", "No such file or directory"},
        {files.path() + "/empty.pem", "no PEM certificate in it"},
        {files.path() + "/text.pem", "no PEM certificate in it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        cvTlsOptions tls;
        tls.caFile = c.path;
        cvCommandClient client("127.0.0.165", tls);
        std::string rackName;
        ASSERT_TRUE(client.startGetRackName(rackName));
        // At once: a FIFO without a writer must not be waited on.
        ASSERT_TRUE(finishes(client, CMD_GET_RACK_NAME, 5000));
        const LastError error = lastErrorOf(client);
        EXPECT_EQ(error.code, 1018);
        EXPECT_EQ(error.text, c.path + ": " + c.reason);
    }
    rmdir((files.path() + "/directory.pem").c_str());
    EXPECT_EQ(peer.connections(), 0);
}

} // namespace

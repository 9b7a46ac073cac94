// A controller that never starts TLS, trickles its handshake or its answer,
// or stops reading the upload: each command ends within its bound with the
// status of a connection that cannot be made (1013) or that ended (1015).
// The bounds are the 3-second connect time-out for the handshake and the
// session time-out, made short here, for the exchange.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "commands/CommandTestSupport.h"
#include "commands/FileChecksum.h"
#include "protocol/ExchangeDeadline.h"
#include "support/TlsTestPeer.h"
#include "support/UploadImageFile.h"

namespace {

using Behaviour = TlsTestPeer::Behaviour;

std::string envelope(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:qzcv=\"qzcv.xsd\"><SOAP-ENV:Body>" +
           body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
}

std::string rackAnswer(const std::string& rackName)
{
    return envelope("<qzcv:getRackNameResponse><qzcv:rackName>" + rackName +
                    "</qzcv:rackName></qzcv:getRackNameResponse>");
}

struct DeadlineCase {
    const char* label;
    const char* address;
    Behaviour behaviour;
    int paceMilliseconds;
    int sessionTimeoutSeconds;
    size_t rackNameBytes;
    int status;  // 0: the rack name arrives whole
    int limitMs; // the command must have ended by then
};

std::string caseLabel(const ::testing::TestParamInfo<DeadlineCase>& info)
{
    return info.param.label;
}

void PrintTo(const DeadlineCase& c, std::ostream* out)
{
    *out << c.label;
}

class ExchangeDeadline : public ::testing::TestWithParam<DeadlineCase> {};

// Without the bounds each of the failing cases would run for minutes: a
// trickled byte always arrives before the per-operation time-out.
TEST_P(ExchangeDeadline, EndsWithinTheBound)
{
    const DeadlineCase& c = GetParam();
    const std::string rackName(c.rackNameBytes, 'r');
    TlsTestPeer::Settings settings;
    settings.address = c.address;
    settings.behaviour = c.behaviour;
    settings.paceMilliseconds = c.paceMilliseconds;
    settings.answerBody = rackAnswer(rackName);
    TlsTestPeer peer(settings);
    cvCommandClient client(c.address, testTls());
    ASSERT_TRUE(client.setTimeout(c.sessionTimeoutSeconds));
    std::string answer;
    ASSERT_TRUE(client.startGetRackName(answer));
    ASSERT_TRUE(finishes(client, CMD_GET_RACK_NAME, c.limitMs));
    const LastError error = lastErrorOf(client);
    EXPECT_EQ(error.code, c.status) << error.text;
    EXPECT_EQ(answer, c.status == 0 ? rackName : std::string());
    EXPECT_EQ(peer.connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    HostileController, ExchangeDeadline,
    ::testing::Values(
        // The handshake is bounded by the connect time-out, not the session's.
        DeadlineCase{"NeverStartsTls", "127.0.0.160", Behaviour::NeverStartTls, 0, 900, 0, 1013, 8000},
        DeadlineCase{"TrickledHandshake", "127.0.0.161", Behaviour::TrickleHandshake, 50, 900, 0, 1013, 8000},
        // One deadline for the whole exchange, not one per received byte.
        DeadlineCase{"TrickledAnswer", "127.0.0.162", Behaviour::TrickleAnswer, 20, 2, 4000, 1015, 8000},
        // A slow answer that ends in time is taken whole.
        DeadlineCase{"SlowAnswerInTime", "127.0.0.163", Behaviour::TrickleAnswer, 1, 30, 10, 0, 20000}),
    caseLabel);

// The controller takes the first bytes of the image, then reads no more.
// The upload fails once the session time-out has passed without progress,
// and meanwhile its progress says for how long nothing has moved.
TEST(UploadDeadline, ControllerThatStopsReadingEndsTheUploadAfterTheTimeOut)
{
    TlsTestPeer::Settings settings;
    settings.address = "127.0.0.164";
    settings.behaviour = Behaviour::StopReading;
    settings.readBeforeStall = 256 * 1024;
    TlsTestPeer peer(settings);
    TemporaryDirectory files;
    const std::string path = files.write("image.bin", patternBytes(48u << 20));
    cvCommandClient client("127.0.0.164", testTls());
    ASSERT_TRUE(client.setTimeout(2));
    std::string token;
    ASSERT_TRUE(client.startUpload(uploadImageOf(path), 0, token));
    int32_t stalledSeen = 0;
    bool running = true;
    for (int waited = 0; waited <= 15000 && running; waited += 10) {
        cvUploadProgress progress;
        ASSERT_TRUE(client.uploadProgress(progress));
        stalledSeen = std::max(stalledSeen, progress.stalledSeconds);
        sleepMilliseconds(10);
        running = client.isRunning(CMD_UPLOAD_FILE);
    }
    ASSERT_FALSE(running);
    EXPECT_EQ(lastErrorOf(client).code, 1015);
    EXPECT_EQ(token, "");
    EXPECT_GE(stalledSeen, 1);
    EXPECT_LE(stalledSeen, 2);
    EXPECT_LT(peer.requestBytes(), 48u << 20);
    cvUploadProgress after;
    ASSERT_TRUE(client.uploadProgress(after));
    EXPECT_EQ(after.stalledSeconds, 0);
}

// The session time-out bounds the time without progress, not the whole
// transfer: an upload that keeps moving may take longer.
TEST(UploadDeadline, UploadThatKeepsMovingOutlastsTheTimeOut)
{
    TemporaryDirectory files;
    const size_t size = 24u << 20;
    const std::string path = files.write("image.bin", patternBytes(size));
    TlsTestPeer::Settings settings;
    settings.address = "127.0.0.167";
    settings.behaviour = Behaviour::ReadSlowly;
    settings.readBeforeStall = 512 * 1024;
    settings.paceMilliseconds = 100;
    settings.answerBody =
        envelope("<qzcv:uploadFileResponseType><qzcv:cvFileToken>tok-7</qzcv:cvFileToken><qzcv:crc32>" +
                 std::to_string(fileChecksum(path)) + "</qzcv:crc32></qzcv:uploadFileResponseType>");
    TlsTestPeer peer(settings);
    cvCommandClient client("127.0.0.167", testTls());
    // Two seconds, not one: on a loaded machine the peer's reading thread
    // can wait over a second for a processor, which is no stall of the
    // transfer; the 24 MiB still take about 5 s at the peer's pace.
    ASSERT_TRUE(client.setTimeout(2));
    std::string token;
    const int64_t start = cvMonotonicMicroseconds();
    ASSERT_TRUE(client.startUpload(uploadImageOf(path), 0, token));
    ASSERT_TRUE(finishes(client, CMD_UPLOAD_FILE, 60000));
    EXPECT_FALSE(lastErrorOf(client).reported) << lastErrorOf(client).code;
    EXPECT_EQ(token, "tok-7");
    EXPECT_GE(peer.requestBytes(), size);
    // The peer's pace made the transfer outlast the time-out.
    EXPECT_GT(cvMonotonicMicroseconds() - start, 2000000);
}

} // namespace

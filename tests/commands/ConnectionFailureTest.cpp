// What a failed connection leaves behind for the operator besides its status:
// where it went and the reason the system or OpenSSL gave, and for a
// certificate that is not trusted, its names and the pin of its key.
#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <regex>

#include "CommandTestSupport.h"
#include "protocol/InjectedFault.h"

namespace {

using Stage = cvConnectionFailure::Stage;

// The pin cvemu logs for the certificate it presents.
std::string loggedPin(const EmulatorProcess& emu)
{
    std::smatch found;
    // The text is kept in a named string because the match object holds iterators into it, and
    // they must still be valid when the captured group is read.
    const std::string log = emu.log();
    return std::regex_search(log, found, std::regex("certificate pin (sha256//[A-Za-z0-9+/=]+)")) ? found[1].str()
                                                                                                  : std::string();
}

// What the system's resolver says of a name it cannot resolve.
std::string resolverReason(const char* name)
{
    addrinfo hints{};
    // Asking for stream sockets limits the lookup to what a TCP connection can use.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The expected text comes from a lookup made here, not from a literal, because the resolver's
    // answer for an unknown name depends on the machine's configuration.
    const int status = getaddrinfo(name, "443", &hints, &found);
    if (status == 0) {
        freeaddrinfo(found);
        // No resolver error reads like this, so a machine that does resolve the name fails the
        // comparison of reasons instead of passing by chance.
        return "resolved";
    }
    return gai_strerror(status);
}

struct FailureCase {
    const char* label;
    const char* target;
    bool emulator;       // cvemu listens on the target
    bool systemStore;    // no CA file: the system's trusted CAs, which do not sign the test certificate
    bool handshakeAlert; // the seam answers the login's ClientHello with a fatal alert
    int status;
    Stage stage;
    // Called only when the row's reason is compared, after the client's own attempt; certificate
    // rows never call it.
    std::function<std::string()> reason;
};

TEST(ConnectionFailure, EachWayAConnectionFailsIsRecordedWithWhereAndWhy)
{
    const FailureCase cases[] = {
        {"refused", "127.0.0.171", false, false, false, 1013, Stage::Connect, [] { return "Connection refused"; }},
        {"name that does not resolve", "no-such-host.invalid", false, false, false, 1013, Stage::NameLookup,
         [] { return resolverReason("no-such-host.invalid"); }},
        {"name that resolves, refused", "localhost", false, false, false, 1013, Stage::Connect,
         [] { return "Connection refused"; }},
        {"handshake alert", "127.0.0.172", true, false, true, 1013, Stage::Handshake,
         [] { return "sslv3 alert handshake failure"; }},
        {"certificate of a CA not trusted", "127.0.0.173", true, true, false, 1017, Stage::Certificate,
         [] { return std::string(); }},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<EmulatorProcess> emu;
        if (c.emulator) {
            // Lives for one row only, and past the login, because the certificate checks below
            // read the pin from its log.
            emu = std::make_unique<EmulatorProcess>(c.target, "{}");
            ASSERT_TRUE(emu->ready()) << emu->log();
        }
        cvTlsOptions tls = testTls();
        if (c.systemStore)
            tls.caFile.clear();
        // Set before the login starts, and for every row, so that a row without an alert replaces
        // whatever fault was set before it.
        cvInjectFault({"userLogIn", 1, c.handshakeAlert ? cvInjectedFault::HandshakeAlert : cvInjectedFault::None});
        cvCommandClient client(c.target, tls);
        // A true result means only that the command was started; how the login ended is read from
        // the last error once it has finished.
        ASSERT_TRUE(client.startLogin("admin", "admin"));
        ASSERT_TRUE(finishes(client, CMD_LOGIN, 10000));
        if (c.handshakeAlert) {
            EXPECT_EQ(cvInjectedFaultHits(), 1) << "the alert met the login";
        }
        // The fault is set through a free function and not through the client, so it is cleared
        // here rather than left for later connections.
        cvInjectFault({});
        EXPECT_EQ(lastErrorOf(client).code, c.status);

        cvConnectionFailure failure;
        ASSERT_TRUE(client.lastConnectionFailure(failure));
        EXPECT_EQ(failure.stage, c.stage);
        // The host is the target as the client was given it: the localhost row expects the name,
        // not the address it resolved to.
        EXPECT_EQ(failure.host, c.target);
        EXPECT_EQ(failure.port, 443);
        EXPECT_EQ(failure.caFile, tls.caFile);
        if (c.stage == Stage::Certificate) {
            // The test certificate: localhost, ::1, then 127.0.0.1 to 127.0.0.254.
            ASSERT_EQ(failure.certificateNames.size(), 256u);
            // From index 2 on, entry n is 127.0.0.(n-1), so index 255 holds 127.0.0.254. The size
            // assertion above keeps these accesses in range.
            EXPECT_EQ(failure.certificateNames[0], "localhost");
            EXPECT_EQ(failure.certificateNames[1], "::1");
            EXPECT_EQ(failure.certificateNames[2], "127.0.0.1");
            EXPECT_EQ(failure.certificateNames[255], "127.0.0.254");
            // Two empty strings would also be equal, since loggedPin returns an empty one when the
            // log has no pin; the next check rules that out.
            EXPECT_EQ(failure.certificatePin, loggedPin(*emu));
            EXPECT_FALSE(failure.certificatePin.empty());
        } else {
            EXPECT_EQ(failure.reason, c.reason());
            EXPECT_TRUE(failure.certificateNames.empty());
            EXPECT_EQ(failure.certificatePin, "");
        }
        EXPECT_EQ(failure.address, "") << "looked up only where the failure is shown";
    }
}

TEST(ConnectionFailure, NothingIsToldForOtherFailuresOrAfterAReset)
{
    // Only the first getRackName is answered wrongly, so the login succeeds and the failure comes
    // over a connection that works.
    EmulatorProcess emu("127.0.0.174", R"({"faults": [
        {"operation": "getRackName", "occurrence": 1, "kind": "wrongElement"}]})");
    ASSERT_TRUE(emu.ready()) << emu.log();
    cvCommandClient unreachable("127.0.0.175", testTls());
    ASSERT_TRUE(unreachable.startLogin("admin", "admin"));
    ASSERT_TRUE(finishes(unreachable, CMD_LOGIN, 10000));
    cvConnectionFailure failure;
    // Shows that a failure was recorded, without which the check after the reset would prove
    // nothing.
    ASSERT_TRUE(unreachable.lastConnectionFailure(failure));
    unreachable.reset();
    EXPECT_FALSE(unreachable.lastConnectionFailure(failure));

    cvCommandClient client("127.0.0.174", testTls());
    ASSERT_TRUE(login(client));
    EXPECT_FALSE(client.lastConnectionFailure(failure)) << "no failure yet";
    std::string rackName;
    ASSERT_TRUE(client.startGetRackName(rackName));
    ASSERT_TRUE(finishes(client, CMD_GET_RACK_NAME));
    // The answer arrived but had the wrong content, which has its own status, distinct from the
    // 1013 and 1017 of the connection failures above.
    EXPECT_EQ(lastErrorOf(client).code, 1014);
    EXPECT_FALSE(client.lastConnectionFailure(failure));
}

} // namespace

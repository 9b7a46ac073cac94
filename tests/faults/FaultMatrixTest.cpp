// A fault at every step of a whole interactive update and of a discovery-only
// run: a clean run's requests are recorded, then every request in turn meets
// each kind of fault, one run per cell, and the outcome is checked against
// what the failure handling of the request's step calls for.
//
// Each fault is aimed at one request, named by its operation and occurrence:
// the emulator's fault plan plays the faults of the answer, and the client's
// transport seam (protocol/InjectedFault.h) refuses the connection or fails
// the TLS handshake. Every cell asserts that its fault met that request, and
// each kind's test that every step's role met that kind. Its addresses:
// 127.0.0.3 to 8, 134 and 135.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/ExchangeDeadline.h"
#include "protocol/InjectedFault.h"
#include "support/EmulatorProcess.h"
#include "support/TlsTestPeer.h"
#include "support/RecordedRequest.h"
#include "support/TerminalRun.h"
#include "support/TestSupport.h"
#include "support/ExpectedTexts.h"
#include "UpdateRun.h"

namespace {

// No exchange takes a second here on an idle machine (the flash request, the longest, about 0.6 s);
// a request left unanswered fails after this, not after the session time-out of 900 or 60 s.
constexpr int EXCHANGE_CAP_MS = 3000;
constexpr int CONTROLLER_CODE = 14;
constexpr int CELL_REAL_CAP_S = 60;
// The procedure's own bound: the in-progress watch, the supervision's silence, the reboot wait and
// forty rediscovery attempts, with room for the 10-ms polls of the commands.
constexpr long long FAKE_BOUND_MS = 10500 + 30050 + 80000 + 40 * 15000 + 120000;
constexpr int DISCOVERY_FINISHED = 21;
constexpr int UPDATE_FINISHED = 20;

enum class Kind { Refused, Reset, NoAnswer, ControllerFault, WrongElement, TlsHandshake };
const Kind KINDS[] = {Kind::Refused,         Kind::Reset,        Kind::NoAnswer,
                      Kind::ControllerFault, Kind::WrongElement, Kind::TlsHandshake};
const char* const KIND_NAMES[] = {"refused", "reset", "no answer", "fault 14", "wrong elem", "TLS fail"};

// How GoogleTest names a kind in its output.
void PrintTo(Kind kind, std::ostream* out)
{
    *out << KIND_NAMES[static_cast<int>(kind)];
}

// Played by the client's transport seam; the others by the emulator's fault plan.
bool atConnectionLevel(Kind kind)
{
    return kind == Kind::Refused || kind == Kind::TlsHandshake;
}

// What a failed request means to the step that sent it. The session is on
// bay 1, the Active.
enum class Role {
    Fatal,     // reported, its mapped status ends the run
    Partner,   // the partner bay in discovery: skipped, but a fault without detail drops the session,
               // and the next request of the session (the rack name) is refused with controller error 9
    LastLog,   // the partner bay's system log, the last request: skipped
    Tolerated, // the in-progress watch: the run goes on
    Flash,     // fatal when refused at once; a wrong answer element goes unread, since the answer
               // comes after the Active's completion event has ended the supervision
    Retried,   // rediscovery after the reboot: the next attempt, 15 s later, succeeds
};
const char* const ROLE_NAMES[] = {"fatal", "partner bay", "partner log", "tolerated", "flash", "retried"};
constexpr int NO_SESSION_CODE = 9; // the emulator's refusal of a request without a valid session

// The roles each kind of run must show, every one with every kind of fault.
const std::vector<Role> UPDATE_ROLES = {Role::Fatal,     Role::Partner, Role::LastLog,
                                        Role::Tolerated, Role::Flash,   Role::Retried};
const std::vector<Role> DISCOVERY_ROLES = {Role::Fatal, Role::Partner};

// The client status each kind of failure gives (the command layer's fault mapping).
int clientStatus(Kind kind)
{
    switch (kind) {
    case Kind::Refused:
    case Kind::TlsHandshake:
        return 1013; // the transport's own failure to connect or to set up TLS
    case Kind::Reset:
    case Kind::NoAnswer:
        return 1015; // no fault information
    case Kind::ControllerFault:
        return CONTROLLER_CODE;
    case Kind::WrongElement:
        return 1014; // the runtime's own fault, without detail
    }
    return 0;
}

// The status reported last, 0 for a run that finished.
int expectedReport(Role role, Kind kind)
{
    switch (role) {
    case Role::Fatal:
        return clientStatus(kind);
    case Role::Flash:
        return kind == Kind::WrongElement ? 0 : clientStatus(kind);
    case Role::Partner:
        return kind == Kind::WrongElement ? NO_SESSION_CODE : 0;
    case Role::LastLog:
    case Role::Tolerated:
    case Role::Retried:
        return 0;
    }
    return -1;
}

// The expected exit status: a finished run gives `finished`; a reported failure gives the exit
// status of the status it was mapped to (1013 -> 4101 -> 101, 1014 -> 4166 -> 166, 1015 -> 166,
// controller errors 14 and 9 -> 165).
int expectedExit(Role role, Kind kind, int finished)
{
    static const std::map<int, int> FAILED = {
        {1013, 101}, {1014, 166}, {1015, 166}, {CONTROLLER_CODE, 165}, {NO_SESSION_CODE, 165}};
    const int reported = expectedReport(role, kind);
    return reported == 0 ? finished : FAILED.at(reported);
}

struct Request {
    std::string operation;
    int bay = 0;        // the bayNumber it names; 0: none
    int occurrence = 0; // of its operation in the run, from 1
    Role role = Role::Fatal;
};

int bayOf(const std::string& request)
{
    const std::size_t element = request.find("bayNumber");
    const std::size_t content = request.find('>', element);
    return element == std::string::npos || content == std::string::npos ? 0 : std::atoi(request.c_str() + content + 1);
}

// The requests of a recorded run, each with its role in the procedure. The
// event polls come in numbers that vary from run to run, as they race the
// emulator's real-time flash against the fast clock: only the first, in the
// in-progress watch and reached by every run, is a row. A request the
// emulator recorded without an operation ("unknown") was cut off before it
// was whole, as a poll is when its connection closes at the end of a watch:
// no fault can be aimed at it, and runs differ in whether they have one.
std::vector<Request> requestsOf(const std::string& dir)
{
    std::vector<Request> requests;
    std::map<std::string, int> seen;
    bool flashSent = false;
    bool afterReboot = false;
    for (const RecordedRequest& recorded : readRecordings(dir)) {
        if (recorded.operation == "unknown")
            continue;
        Request r;
        r.operation = recorded.operation;
        r.bay = bayOf(recorded.body);
        r.occurrence = ++seen[r.operation];
        if (r.operation.rfind("flashCvRom", 0) == 0)
            flashSent = true;
        else if (flashSent && r.operation == "userLogIn")
            afterReboot = true;
        if (r.operation == "getAllEvents" && r.occurrence > 1)
            continue;
        if (afterReboot && r.operation != "getCvSyslog")
            r.role = Role::Retried;
        else if (r.operation.rfind("flashCvRom", 0) == 0)
            r.role = Role::Flash;
        else if (r.operation == "subscribeForEvents" || r.operation == "getAllEvents" ||
                 r.operation == "unSubscribeForEvents")
            r.role = Role::Tolerated;
        else if (r.bay == 2)
            r.role = r.operation == "getCvSyslog" ? Role::LastLog : Role::Partner;
        requests.push_back(r);
    }
    return requests;
}

std::string faultJson(const Request& r, Kind kind)
{
    std::string spec = R"({"operation": ")" + r.operation + R"(", "occurrence": )" + std::to_string(r.occurrence);
    switch (kind) {
    case Kind::Reset:
        return spec + R"(, "kind": "resetMidAnswer"})";
    case Kind::NoAnswer:
        return spec + R"(, "kind": "noAnswer"})";
    case Kind::ControllerFault:
        return spec + R"(, "kind": "controllerFault", "code": )" + std::to_string(CONTROLLER_CODE) +
               R"(, "text": "injected"})";
    case Kind::WrongElement:
        return spec + R"(, "kind": "wrongElement"})";
    case Kind::Refused:
    case Kind::TlsHandshake:
        break;
    }
    return std::string();
}

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A run of the matrix: a whole update, or a discovery-only run ("-d"), whose
// discovery file is checked too.
struct RunKind {
    const char* name;
    bool discoveryOnly;
    int finished; // the exit status of a run that finished
};
const RunKind UPDATE = {"update", false, UPDATE_FINISHED};
const RunKind DISCOVERY = {"discovery", true, DISCOVERY_FINISHED};

struct Cell {
    const RunKind* runKind = &UPDATE;
    Request request; // empty operation: the clean run
    Kind kind = Kind::Refused;
    int hits = -1; // how often the fault met its request
    TerminalSession outcome;
    std::string log;
    bool documentPresent = false;
    bool documentWhole = false;
    std::string problems;
};

class FaultMatrixTest : public WholeUpdateTest {
protected:
    void SetUp() override
    {
        WholeUpdateTest::SetUp();
        cvCapExchangeTimeout(EXCHANGE_CAP_MS);
    }
    void TearDown() override { cvCapExchangeTimeout(0); }

    // One run against an emulator at `address`.
    void run(Cell& cell, const std::string& address, const std::string& recordDir)
    {
        const bool clean = cell.request.operation.empty();
        const bool seam = !clean && atConnectionLevel(cell.kind);
        EmulatorProcess emu(
            address, updateScenario(clean || seam ? std::string() : faultList(faultJson(cell.request, cell.kind))),
            recordDir);
        if (!emu.ready()) {
            cell.problems += "emulator not ready: " + emu.log();
            return;
        }
        TemporaryDirectory logs;
        TerminalRunSetup setup;
        setup.words = updateCommandLine(address, image_, logs.path());
        if (cell.runKind->discoveryOnly)
            setup.words = discoveryCommandLine(address, logs.path());
        setup.speedup = UPDATE_SPEEDUP;
        setup.realRebootWaitMs = REAL_REBOOT_WAIT_MS;
        setup.realCapSeconds = CELL_REAL_CAP_S;
        if (seam) {
            const cvFaultAim aim = {cell.request.operation, cell.request.occurrence,
                                    cell.kind == Kind::Refused ? cvInjectedFault::ConnectionRefused
                                                               : cvInjectedFault::HandshakeAlert};
            setup.prepare = [aim](cvUpgrade&, FastClock&) { cvInjectFault(aim); };
        }
        cell.outcome = runUpdateOnTerminal(setup);
        const std::string dir = logs.path() + "/qz/log/" + address;
        cell.log = readWholeFile(dir + "/cv.log");
        const std::string document = readWholeFile(dir + "/cvdata.xml");
        cell.documentPresent = access((dir + "/cvdata.xml").c_str(), F_OK) == 0;
        cell.documentWhole = document.find("</CVInfo>") != std::string::npos;
        if (clean)
            return;
        cell.hits = seam ? static_cast<int>(reportValue(cell.outcome.result, "faultHits"))
                         : static_cast<int>(countOf(emu.log(), cell.request.operation + ": injected "));
    }

    static void check(Cell& cell)
    {
        std::ostringstream p;
        const TerminalSession& o = cell.outcome;
        const RunKind& runKind = *cell.runKind;
        const int reported = expectedReport(cell.request.role, cell.kind);
        const int expected = expectedExit(cell.request.role, cell.kind, runKind.finished);
        if (cell.hits != 1)
            p << " the fault met its request " << cell.hits << " times, not once;";
        if (!o.finished)
            p << " still running after " << CELL_REAL_CAP_S << " s;";
        if (o.exitStatus != expected)
            p << " exit " << o.exitStatus << ", expected " << expected << ";";
        if (o.result.find("threadsEnded=1") == std::string::npos)
            p << " worker threads left running (" << o.result << ");";
        if (reportValue(o.result, "clockSpun") != 0)
            p << " a loop polled without sleeping;";
        const long long elapsed = reportValue(o.result, "elapsedMs");
        if (elapsed < 0 || elapsed > FAKE_BOUND_MS)
            p << " past the procedure's bound (" << o.result << ");";
        // Update runs write no discovery file; a discovery run writes it whole, and only when it finished.
        const bool documentWanted = runKind.discoveryOnly && expected == runKind.finished;
        if (cell.documentPresent != documentWanted || (documentWanted && !cell.documentWhole))
            p << " cvdata.xml " << (cell.documentPresent ? (cell.documentWhole ? "written" : "cut short") : "missing")
              << ";";
        const std::string last = lastStampedEntry(cell.log);
        const std::string wanted = reported != 0           ? "ROLLKIT_CV_ERR:" + std::to_string(reported) + ":"
                                   : runKind.discoveryOnly ? expected::DISCOVERY_FINISHED
                                                           : expected::UPDATE_FINISHED;
        if (last.rfind(wanted, 0) != 0)
            p << " log ends with \"" << last << "\", not \"" << wanted << "...\";";
        cell.problems += p.str();
    }

    // The requests of a clean run of `runKind` at `address`.
    std::vector<Request> cleanRequests(const RunKind& runKind, const std::string& address)
    {
        TemporaryDirectory record;
        Cell clean;
        clean.runKind = &runKind;
        run(clean, address, record.path() + "/requests");
        EXPECT_EQ(clean.outcome.exitStatus, runKind.finished)
            << runKind.name << ": " << clean.problems << clean.outcome.output << clean.log;
        EXPECT_TRUE(clean.documentWhole || !runKind.discoveryOnly) << clean.log;
        return requestsOf(record.path() + "/requests");
    }
};

std::string slotAddress(int slot)
{
    return "127.0.0." + std::to_string(3 + slot);
}

// One test for each kind of fault, so that ctest runs the kinds side by side:
// a run mostly waits, on the emulator's real timings and its own sped-up sleeps.
class FaultKindTest : public FaultMatrixTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(FaultKindTest, EveryRequestMeetsTheFault)
{
    const Kind kind = GetParam();
    const std::vector<Request> updateRequests = cleanRequests(UPDATE, "127.0.0.134");
    const std::vector<Request> discoveryRequests = cleanRequests(DISCOVERY, "127.0.0.135");
    ASSERT_GT(updateRequests.size(), 20u);
    ASSERT_GT(discoveryRequests.size(), 5u);

    std::vector<Cell> cells;
    for (const auto& [runKind, requests] :
         {std::make_pair(&UPDATE, &updateRequests), std::make_pair(&DISCOVERY, &discoveryRequests)}) {
        std::set<Role> sampled;
        for (const Request& request : *requests) {
            if (SAMPLED_FAULTS && !sampled.insert(request.role).second)
                continue;
            Cell c;
            c.runKind = runKind;
            c.request = request;
            c.kind = kind;
            cells.push_back(c);
        }
    }
    // Two runs at a time: a run mostly waits. One at a time in the sanitizer tree, whose allocator a
    // fork beside the other runs' threads could leave locked in the child.
    const int slots = SAMPLED_FAULTS ? 1 : 2;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int slot = 0; slot < slots; ++slot)
        workers.emplace_back([&, slot] {
            for (std::size_t i = next++; i < cells.size(); i = next++) {
                TemporaryDirectory record;
                run(cells[i], slotAddress(slot), record.path() + "/requests");
            }
        });
    for (std::thread& w : workers)
        w.join();

    std::ostringstream table;
    std::set<std::pair<std::string, Role>> met;
    for (std::size_t index = 0; index < cells.size(); ++index) {
        Cell& c = cells[index];
        const Request& r = c.request;
        if (index == 0 || c.runKind != cells[index - 1].runKind) {
            std::string heading = std::string(c.runKind->name) + ", " + KIND_NAMES[static_cast<int>(kind)];
            heading.resize(31, ' ');
            table << heading << "role         | exit\n";
        }
        std::string label =
            r.operation + "#" + std::to_string(r.occurrence) + (r.bay != 0 ? " bay " + std::to_string(r.bay) : "");
        label.resize(30, ' ');
        std::string role = ROLE_NAMES[static_cast<int>(r.role)];
        role.resize(12, ' ');
        check(c);
        if (c.hits == 1)
            met.insert({c.runKind->name, r.role});
        table << label << " " << role << " | " << c.outcome.exitStatus << (c.problems.empty() ? "" : " FAIL") << "\n";
    }
    std::printf("%s", table.str().c_str());
    for (const Cell& c : cells)
        EXPECT_TRUE(c.problems.empty()) << c.runKind->name << ", " << c.request.operation << "#" << c.request.occurrence
                                        << ", " << KIND_NAMES[static_cast<int>(c.kind)] << ":" << c.problems
                                        << "\nconsole:\n"
                                        << c.outcome.output << "\nlog:\n"
                                        << c.log;
    for (const auto& [runKind, roles] :
         {std::make_pair(&UPDATE, &UPDATE_ROLES), std::make_pair(&DISCOVERY, &DISCOVERY_ROLES)})
        for (const Role role : *roles)
            EXPECT_EQ(met.count({runKind->name, role}), 1u)
                << runKind->name << ": no request of role " << ROLE_NAMES[static_cast<int>(role)] << " met "
                << KIND_NAMES[static_cast<int>(kind)];
}

// Named after the kind's column in the table, letters and digits only ("noanswer", "fault14").
INSTANTIATE_TEST_SUITE_P(EveryKind, FaultKindTest, ::testing::ValuesIn(KINDS),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             std::string name;
                             for (const char* c = KIND_NAMES[static_cast<int>(info.param)]; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
                             return name;
                         });

// The two connection faults through the kernel and a real TLS peer, at the
// first request of an update: nothing listens at the address, and a peer
// there answers the ClientHello with a fatal alert.
TEST_F(FaultMatrixTest, RefusedConnectionAndFailedHandshakeThroughTheNetwork)
{
    TemporaryDirectory logs;
    TerminalRunSetup setup;
    setup.speedup = UPDATE_SPEEDUP;
    setup.words = updateCommandLine("127.0.0.7", image_, logs.path());
    const TerminalSession refused = runUpdateOnTerminal(setup);
    EXPECT_EQ(refused.exitStatus, 101) << refused.output;
    EXPECT_EQ(reportValue(refused.result, "faultHits"), 0) << refused.result;
    EXPECT_EQ(
        lastStampedEntry(readWholeFile(logs.path() + "/qz/log/127.0.0.7/cv.log")).rfind("ROLLKIT_CV_ERR:1013:", 0), 0u);

    TlsTestPeer::Settings settings;
    settings.address = "127.0.0.8";
    settings.behaviour = TlsTestPeer::Behaviour::RefuseHandshake;
    TlsTestPeer peer(settings);
    setup.words = updateCommandLine("127.0.0.8", image_, logs.path());
    const TerminalSession failed = runUpdateOnTerminal(setup);
    EXPECT_EQ(failed.exitStatus, 101) << failed.output;
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_EQ(peer.handshakes(), 0);
    EXPECT_EQ(
        lastStampedEntry(readWholeFile(logs.path() + "/qz/log/127.0.0.8/cv.log")).rfind("ROLLKIT_CV_ERR:1013:", 0), 0u);
}

} // namespace

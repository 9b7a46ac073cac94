// A fault at every step of a whole interactive update: a clean run's requests
// are recorded, then every request in turn meets each kind of fault, one run
// per cell, and the outcome is checked against what the failure handling of
// the request's step calls for.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ExchangeDeadline.h"
#include "support/EmulatorProcess.h"
#include "support/FaultRelay.h"
#include "support/TerminalRun.h"
#include "support/TestSupport.h"
#include "UpdateRun.h"

namespace {

// No exchange takes a second here on an idle machine (the flash request, the longest, about 0.6 s);
// a request left unanswered fails after this, not after the session time-out of 900 or 60 s. The
// margin is for the cells running side by side with other tests on two cores: at 1.5 s a flash
// request once went unanswered in time there.
constexpr int EXCHANGE_CAP_MS = 3000;
constexpr int CONTROLLER_CODE = 14;
constexpr int CELL_REAL_CAP_S = 60;
// Runs of a cell whose fault the relay could not inject alone.
constexpr int RUNS_PER_CELL = 3;
// The procedure's own bound: the in-progress watch, the supervision's silence, the reboot wait and
// forty rediscovery attempts, with room for the 10-ms polls of the commands.
constexpr long long FAKE_BOUND_MS = 10500 + 30050 + 80000 + 40 * 15000 + 120000;

enum class Kind { Refused, Reset, NoAnswer, ControllerFault, WrongElement, TlsHandshake };
const Kind KINDS[] = {Kind::Refused,         Kind::Reset,        Kind::NoAnswer,
                      Kind::ControllerFault, Kind::WrongElement, Kind::TlsHandshake};
const char* const KIND_NAMES[] = {"refused", "reset", "no answer", "fault 14", "wrong elem", "TLS fail"};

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
    Tolerated, // the in-progress watch and the event polls beside the flash: the run goes on
    Flash,     // fatal when refused at once; a wrong answer element goes unread, since the answer
               // comes after the Active's completion event has ended the supervision
    Retried,   // rediscovery after the reboot: the next attempt, 15 s later, succeeds
};
const char* const ROLE_NAMES[] = {"fatal", "partner bay", "partner log", "tolerated", "flash", "retried"};
constexpr int NO_SESSION_CODE = 9; // the emulator's refusal of a request without a valid session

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

// The status reported last, 0 for a complete update.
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

// The expected exit status: a complete update gives 20; a reported failure gives the exit status of
// the status it was mapped to (1013 -> 4101 -> 101, 1014 -> 4166 -> 166, 1015 -> 166, controller
// errors 14 and 9 -> 165).
int expectedExit(Role role, Kind kind)
{
    static const std::map<int, int> FAILED = {
        {1013, 101}, {1014, 166}, {1015, 166}, {CONTROLLER_CODE, 165}, {NO_SESSION_CODE, 165}};
    const int reported = expectedReport(role, kind);
    return reported == 0 ? 20 : FAILED.at(reported);
}

struct Request {
    std::string operation;
    int bay = 0;        // the bayNumber it names; 0: none
    int occurrence = 0; // of its operation in the run, from 1
    Role role = Role::Fatal;
};

std::vector<std::string> recordedFiles(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".http") == 0)
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int bayOf(const std::string& request)
{
    const std::size_t element = request.find("bayNumber");
    const std::size_t content = request.find('>', element);
    return element == std::string::npos || content == std::string::npos ? 0 : std::atoi(request.c_str() + content + 1);
}

// The requests of a recorded run, each with its role in the procedure.
std::vector<Request> requestsOf(const std::string& dir)
{
    std::vector<Request> requests;
    std::map<std::string, int> seen;
    bool flashSent = false;
    bool afterReboot = false;
    for (const std::string& name : recordedFiles(dir)) {
        Request r;
        r.operation = name.substr(5, name.size() - 10);
        r.bay = bayOf(readWholeFile(dir + "/" + name));
        r.occurrence = ++seen[r.operation];
        if (r.operation.rfind("flashCvRom", 0) == 0)
            flashSent = true;
        else if (flashSent && r.operation == "userLogIn")
            afterReboot = true;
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

struct Cell {
    std::size_t request = 0;
    Kind kind = Kind::Refused;
    std::size_t hitRequest = 0; // the request the fault met
    Role role = Role::Fatal;    // of that request
    bool hit = false;           // the fault met a request
    bool beyondTheRun = false;  // it did not, as this run had fewer polls or connections
    bool refusedOthers = false; // the relay refused the client's next connection too
    int expected = -1;
    TerminalRunOutcome outcome;
    std::string log;
    bool discoveryFileWhole = true;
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

    // One run against an emulator at `emuAddress` behind a relay at `relayAddress`.
    void run(Cell& cell, const std::vector<Request>& requests, const std::string& emuAddress,
             const std::string& relayAddress, const std::string& recordDir)
    {
        const bool clean = requests.empty();
        std::string fault;
        ConnectionFault connectionFault = ConnectionFault::None;
        if (!clean && atConnectionLevel(cell.kind))
            connectionFault =
                cell.kind == Kind::Refused ? ConnectionFault::Refused : ConnectionFault::TlsHandshakeFailure;
        else if (!clean)
            fault = faultJson(requests[cell.request], cell.kind);
        EmulatorProcess emu(emuAddress, updateScenario(fault), recordDir);
        if (!emu.ready()) {
            cell.problems += "emulator not ready: " + emu.log();
            return;
        }
        // Requests that reached the controller before the spoiled connection.
        int arrivedBefore = 0;
        FaultRelay relay(relayAddress, emuAddress, connectionFault, static_cast<int>(cell.request) + 1,
                         armAfterPredecessors(requests, cell.request, recordDir),
                         [&] { arrivedBefore = static_cast<int>(recordedFiles(recordDir).size()); });
        if (!relay.ready()) {
            cell.problems += "relay not ready";
            return;
        }
        TemporaryDirectory logs;
        TerminalRunSetup setup;
        setup.words = updateCommandLine(relayAddress, image_, logs.path());
        setup.speedup = UPDATE_SPEEDUP;
        setup.realRebootWaitMs = REAL_REBOOT_WAIT_MS;
        setup.realCapSeconds = CELL_REAL_CAP_S;
        cell.outcome = runUpdateOnTerminal(setup);
        relay.stop();
        cell.refusedOthers = relay.refusedOthers();
        const std::string dir = logs.path() + "/qz/log/" + relayAddress;
        cell.log = readWholeFile(dir + "/cv.log");
        const std::string document = readWholeFile(dir + "/cvdata.xml");
        cell.discoveryFileWhole = document.empty() || document.find("</CVInfo>") != std::string::npos;
        if (clean)
            return;
        if (atConnectionLevel(cell.kind))
            cell.hit = relay.spoiledSeen();
        else
            cell.hit = emu.log().find(": injected ") != std::string::npos;
        // Event polls come in varying numbers: this run may have had fewer polls, or fewer connections.
        cell.beyondTheRun =
            !cell.hit && (requests[cell.request].operation == "getAllEvents" ||
                          (atConnectionLevel(cell.kind) && relay.connections() < static_cast<int>(cell.request) + 1));
        cell.hitRequest = cell.request;
        if (atConnectionLevel(cell.kind) && cell.hit)
            cell.hitRequest = connectionHit(requests, recordDir, arrivedBefore);
        cell.role = requests[cell.hitRequest].role;
    }

    // A request the client sends alone (no event poll beside it) is reached
    // exactly: the relay arms once every request before it, polls aside, has
    // reached the controller. Polls and the flash request keep the count of
    // connections, as their neighbours vary from run to run.
    static std::function<bool()> armAfterPredecessors(const std::vector<Request>& requests, std::size_t row,
                                                      const std::string& recordDir)
    {
        const Request& r = requests[row];
        if (row == 0 || r.operation == "getAllEvents" || r.role == Role::Flash)
            return nullptr;
        std::size_t before = 0;
        for (std::size_t i = 0; i < row; ++i)
            before += requests[i].operation == "getAllEvents" ? 0 : 1;
        return [recordDir, before] {
            std::size_t arrived = 0;
            for (const std::string& name : recordedFiles(recordDir))
                arrived += name.find("-getAllEvents.") == std::string::npos ? 1 : 0;
            return arrived >= before;
        };
    }

    // Which request of the clean run a spoiled connection met. The event polls
    // beside the in-progress watch and the flash come in varying numbers, so
    // the connection's number alone does not say: the `arrived` requests that
    // reached the controller before it do. The spoiled one is the first request of
    // the clean run, event polls aside, that they do not account for; beside
    // the flash it met a poll instead when the flash request reached the
    // controller.
    static std::size_t connectionHit(const std::vector<Request>& requests, const std::string& recordDir, int arrived)
    {
        std::map<std::string, int> before;
        bool flashArrived = false;
        const std::vector<std::string> files = recordedFiles(recordDir);
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string operation = files[i].substr(5, files[i].size() - 10);
            if (static_cast<int>(i) < arrived)
                ++before[operation];
            flashArrived = flashArrived || operation.rfind("flashCvRom", 0) == 0;
        }
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const Request& r = requests[i];
            if (r.operation == "getAllEvents" || before[r.operation] >= r.occurrence)
                continue;
            if (r.role == Role::Flash && flashArrived) {
                for (std::size_t poll = i + 1; poll < requests.size(); ++poll)
                    if (requests[poll].operation == "getAllEvents")
                        return poll;
            }
            return i;
        }
        return requests.size() - 1;
    }

    void check(Cell& cell)
    {
        std::ostringstream p;
        const TerminalRunOutcome& o = cell.outcome;
        // A fault that met no request leaves a clean run.
        const int reported = cell.hit ? expectedReport(cell.role, cell.kind) : 0;
        cell.expected = cell.hit ? expectedExit(cell.role, cell.kind) : 20;
        if (!cell.hit && !cell.beyondTheRun)
            p << " fault never met a request;";
        if (!o.finished)
            p << " still running after " << CELL_REAL_CAP_S << " s;";
        if (o.exitStatus != cell.expected)
            p << " exit " << o.exitStatus << ", expected " << cell.expected << ";";
        if (!o.terminalKept)
            p << " terminal settings not restored;";
        if (o.report.find("threadsEnded=1") == std::string::npos)
            p << " worker threads left running (" << o.report << ");";
        const long long elapsed = reportValue(o.report, "elapsedMs");
        if (elapsed < 0 || elapsed > FAKE_BOUND_MS)
            p << " past the procedure's bound (" << o.report << ");";
        if (!cell.discoveryFileWhole)
            p << " cvdata.xml cut short;";
        const std::string last = lastStampedEntry(cell.log);
        const std::string wanted = reported == 0 ? std::string("CV firmware update finished successfully.")
                                                 : "ROLLKIT_CV_ERR:" + std::to_string(reported) + ":";
        if (last.rfind(wanted, 0) != 0)
            p << " log ends with \"" << last << "\", not \"" << wanted << "...\";";
        cell.problems += p.str();
    }
};

std::string slotAddress(int slot, int which)
{
    return "127.0.0." + std::to_string(134 + 2 * slot + which);
}

TEST_F(FaultMatrixTest, EveryRequestMeetsEveryFaultKind)
{
    TemporaryDirectory cleanRecord;
    Cell clean;
    run(clean, {}, slotAddress(0, 0), slotAddress(0, 1), cleanRecord.path() + "/requests");
    ASSERT_EQ(clean.outcome.exitStatus, 20) << clean.problems << clean.outcome.console << clean.log;
    const std::vector<Request> requests = requestsOf(cleanRecord.path() + "/requests");
    ASSERT_GT(requests.size(), 20u);

    std::vector<Cell> cells;
    for (std::size_t i = 0; i < requests.size(); ++i)
        for (const Kind kind : KINDS) {
            Cell c;
            c.request = i;
            c.kind = kind;
            cells.push_back(c);
        }
    const int slots = std::max(2, std::min(8, static_cast<int>(std::thread::hardware_concurrency()) * 3));
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int slot = 0; slot < slots; ++slot)
        workers.emplace_back([&, slot] {
            for (std::size_t i = next++; i < cells.size(); i = next++) {
                // A refusing relay back too late for the client's next connection made a
                // run of two faults, not of this cell's one: it is run again, up to a bound.
                const Cell blank = cells[i];
                for (int attempt = 0; attempt == 0 || (cells[i].refusedOthers && attempt < RUNS_PER_CELL); ++attempt) {
                    TemporaryDirectory record;
                    cells[i] = blank;
                    run(cells[i], requests, slotAddress(slot, 0), slotAddress(slot, 1), record.path() + "/requests");
                }
            }
        });
    for (std::thread& w : workers)
        w.join();

    std::ostringstream table;
    table << "request                        role         ";
    for (const char* name : KIND_NAMES)
        table << " | " << std::string(name) + std::string(14 - std::string(name).size(), ' ');
    table << "\n";
    std::size_t index = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const Request& r = requests[i];
        std::string label = std::to_string(i + 1) + " " + r.operation + "#" + std::to_string(r.occurrence) +
                            (r.bay != 0 ? " bay " + std::to_string(r.bay) : "");
        label.resize(30, ' ');
        std::string role = ROLE_NAMES[static_cast<int>(r.role)];
        role.resize(12, ' ');
        table << label << " " << role;
        for (std::size_t k = 0; k < std::size(KINDS); ++k, ++index) {
            Cell& c = cells[index];
            check(c);
            std::ostringstream mark;
            mark << c.outcome.exitStatus << (c.problems.empty() ? "" : " FAIL");
            if (c.hitRequest != c.request)
                mark << " @" << c.hitRequest + 1;
            if (c.beyondTheRun)
                mark << " unmet";
            std::string text = mark.str();
            text.resize(14, ' ');
            table << " | " << text;
        }
        table << "\n";
    }
    std::printf("%s", table.str().c_str());
    for (const Cell& c : cells)
        EXPECT_TRUE(c.problems.empty()) << "request " << c.request + 1 << " " << requests[c.request].operation << "#"
                                        << requests[c.request].occurrence << ", "
                                        << KIND_NAMES[static_cast<int>(c.kind)] << ":" << c.problems << "\nconsole:\n"
                                        << c.outcome.console << "\nlog:\n"
                                        << c.log;
}

} // namespace

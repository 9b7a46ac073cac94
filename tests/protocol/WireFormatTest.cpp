// What the client puts on the wire, as the emulator recorded it: HTTP framing,
// envelope, security header, request children with their types, and the DIME
// layout of the upload. One session through the real command client feeds all
// the checks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <regex>
#include <thread>

#include "commands/CommandClient.h"
#include "support/RecordedRequest.h"
#include "support/EmulatorProcess.h"
#include "support/UploadImageFile.h"

namespace {

// Expected as the type of the first DIME record of an upload.
const char* const SOAP12_ENVELOPE = "http://www.w3.org/2003/05/soap-envelope";
// The last one spans several writes of records, each an HTTP chunk of its own.
const size_t UPLOAD_SIZES[] = {0, 1, 1024, 2048, 5000, 150000};

// A temporary directory, removed with the object.
class WorkDirectory {
public:
    WorkDirectory()
    {
        char pattern[] = "/tmp/cvwire-XXXXXX";
        // When the directory cannot be made, path_ stays empty. The tests assert on that before
        // they use it, and the destructor then has nothing to remove.
        if (mkdtemp(pattern) != nullptr)
            path_ = pattern;
    }
    ~WorkDirectory()
    {
        if (!path_.empty())
            std::system(("rm -rf " + path_).c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs commands on the client; an empty text means they all went as planned.
using Steps = std::function<std::string(cvCommandClient&)>;

// Waits for a started command; a command that did not start fails at once.
std::string finish(bool started, cvCommandClient& client, int code, const char* what, bool mayFail = false)
{
    // The start call is an argument of finish, so it has run before this line and its result
    // arrives as `started`.
    if (!started)
        return std::string(what) + " did not start";
    // The limit holds for each command separately, not for the session. The steady clock keeps it
    // independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (client.isRunning(code)) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::string(what) + " did not finish";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string text;
    int status = 0;
    // With mayFail set, the error is not even asked for: the command must still start and finish,
    // but a refusal by the controller counts as success.
    if (!mayFail && client.lastError(text, status))
        return std::string(what) + " failed with " + std::to_string(status) + " " + text;
    return std::string();
}

// Drives the event poll from the outside: one call to begin with, then repeated calls until one
// reports true. Returns an empty text on success, like finish, so the steps can chain both in the
// same way.
std::string pollOnce(cvCommandClient& client)
{
    client.pollEvents();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!client.pollEvents()) {
        if (std::chrono::steady_clock::now() > deadline)
            return "event poll did not finish";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::string();
}

// Runs the steps against an emulator that records every request.
std::vector<RecordedRequest> recordSession(const std::string& address, const std::string& recordDir, const Steps& steps,
                                           std::string& failure)
{
    // The short heartbeat interval is for the emulator. The record directory is where it leaves
    // the requests that readRecordings loads below.
    EmulatorProcess emulator(address, R"({"timing": {"heartbeatMs": 200}})", recordDir);
    if (!emulator.ready()) {
        // The emulator's log goes into the failure text, since the caller gets an empty list and
        // has nothing else to explain it.
        failure = "emulator did not start: " + emulator.log();
        return {};
    }
    cvTlsOptions tls;
    tls.caFile = EmulatorProcess::caFile();
    cvCommandClient client(address, tls);
    // The recordings are read even when a step failed. Callers therefore check `failure` first and
    // look at the requests afterwards.
    failure = steps(client);
    // The result is built before the client and the emulator are destroyed, in that order.
    // Whatever their destructors do is not part of the returned list.
    return readRecordings(recordDir);
}

// Gives the same bytes for the same size, so the expected content can be built again instead of
// being kept.
std::string fileContent(size_t size)
{
    std::string content(size, '\0');
    // The second term shifts the pattern every 256 bytes, so that 1024-byte records differ from
    // their neighbours and a swapped or repeated one is noticed. Byte 0 is 0, while byte 1024 is
    // (7168 + 4) & 0xFF = 4.
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return content;
}

// Reduces the recordings to their operation names, in the order read, so that one comparison
// covers missing, extra and misplaced requests.
std::vector<std::string> operationsOf(const std::vector<RecordedRequest>& requests)
{
    std::vector<std::string> operations;
    for (const RecordedRequest& request : requests)
        operations.push_back(request.operation);
    return operations;
}

// The SOAP envelope of a request: the body, or the first DIME record's data.
std::string envelopeOf(const RecordedRequest& request)
{
    if (request.operation != "uploadFile")
        return request.body;
    std::vector<DimeRecord> records;
    // An upload that cannot be parsed gives an empty envelope, which makes the checks on its text
    // fail instead of reading a record that is not there.
    if (!parseDime(request.body, records) || records.empty())
        return std::string();
    return records.front().data;
}

// Checks the HTTP layer and the start of the envelope. A request has to be chunked and carry no
// Content-Length, since a message may not be framed in both ways.
void expectHttpFraming(const RecordedRequest& request)
{
    EXPECT_EQ(request.requestLine, "POST /qzcv HTTP/1.1");
    EXPECT_EQ(request.header("Transfer-Encoding"), "chunked");
    EXPECT_FALSE(request.hasHeader("Content-Length"));
    EXPECT_EQ(request.header("Connection"), "close");
    EXPECT_TRUE(request.chunkedWell);
    const std::string contentType = request.header("Content-Type");
    if (request.operation == "uploadFile") {
        // rfind with position 0 tests for a prefix without searching the rest. For an upload the
        // start and the end of the value are checked, and what stands between them is left open.
        EXPECT_EQ(contentType.rfind("application/dime", 0), 0u) << contentType;
        EXPECT_GE(contentType.size(), 11u);
        // The expected ending is 11 characters long. The min keeps the start position from
        // wrapping below zero on a shorter value, which would make substr throw; the test then
        // reports a mismatch instead.
        EXPECT_EQ(contentType.substr(contentType.size() - std::min<size_t>(11, contentType.size())), "; action=\"\"")
            << contentType;
    } else {
        EXPECT_EQ(contentType, "application/soap+xml; charset=utf-8; action=\"\"");
    }
    const std::string envelope = envelopeOf(request);
    EXPECT_EQ(envelope.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << envelope;
    // Fixes the line breaks and tabs as well: the body directly follows a closed tag, and the
    // operation is its first child, one tab deeper.
    EXPECT_NE(envelope.find(">\n\t<SOAP-ENV:Body>\n\t\t<qzcv:" + request.operation), std::string::npos) << envelope;
}

// Compares the opening envelope tag as text, not as parsed XML, so the order of the declarations,
// their prefixes and the spacing all count.
void expectTenNamespacesInOrder(const RecordedRequest& request)
{
    const std::string expected =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
        " xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
        " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
        " xmlns:c14n=\"http://www.w3.org/2001/10/xml-exc-c14n#\""
        " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\""
        " xmlns:xenc=\"http://www.w3.org/2001/04/xmlenc#\""
        " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\""
        " xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\""
        " xmlns:qzcv=\"qzcv.xsd\">";
    const std::string envelope = envelopeOf(request);
    const size_t start = envelope.find("<SOAP-ENV:Envelope");
    // Must be fatal, because substr throws when the start lies past the end of the text.
    ASSERT_NE(start, std::string::npos);
    // The tag is cut at its first '>', which works because none of the expected namespace names
    // contains that character.
    EXPECT_EQ(envelope.substr(start, envelope.find('>', start) + 1 - start), expected);
    EXPECT_EQ(envelope.find("encodingStyle"), std::string::npos);
}

void expectEveryRequestFramed(const std::vector<RecordedRequest>& requests)
{
    for (const RecordedRequest& request : requests) {
        // The checks are shared by many requests, so a failure would not otherwise say which
        // operation it belongs to.
        SCOPED_TRACE(request.operation);
        expectHttpFraming(request);
        expectTenNamespacesInOrder(request);
    }
}

// Returns the header from its opening tag up to, but not including, the closing one. The patterns
// applied to it therefore end after the last child. A request without a header gives an empty
// text.
std::string headerOf(const RecordedRequest& request)
{
    const std::string envelope = envelopeOf(request);
    const size_t start = envelope.find("<SOAP-ENV:Header>");
    const size_t end = envelope.find("</SOAP-ENV:Header>");
    if (start == std::string::npos || end == std::string::npos)
        return std::string();
    return envelope.substr(start, end - start);
}

// The session key of a header that holds exactly the token; empty otherwise.
std::string tokenKey(const RecordedRequest& request)
{
    // The pattern is tied to both ends of the header, so an extra element or attribute makes the
    // match fail, while white space between the elements is free. Group 1 is the key and has at
    // least one character; an empty result thus means that no proper token was found.
    static const std::regex token(
        "^<SOAP-ENV:Header>\\s*<wsse:Security SOAP-ENV:mustUnderstand=\"true\">\\s*"
        "<qzcv:QzCvSessionKeyToken wsu:Id=\"qzcv:QzCvSessionKeyToken\">\\s*"
        "<qzcv:cvSessionKey>([^<]+)</qzcv:cvSessionKey>\\s*</qzcv:QzCvSessionKeyToken>\\s*</wsse:Security>\\s*$");
    const std::string header = headerOf(request);
    std::smatch match;
    return std::regex_match(header, match, token) ? match[1].str() : std::string();
}

// A child element of a request, as found on the wire or as expected by a table.
struct Child {
    std::string name;
    std::string type;  // xsi:type, "" when none
    std::string value; // "*": any
    std::string href;  // the attachment reference: the attribute as written
};

// A "*" on either side matches any value, which is meant for numbers a test cannot know
// beforehand, such as the pid. Name, type and href still have to agree. The vector comparison in
// expectChildren goes through this operator.
bool operator==(const Child& a, const Child& b)
{
    return a.name == b.name && a.type == b.type && (a.value == "*" || b.value == "*" || a.value == b.value) &&
           a.href == b.href;
}

// Lets GoogleTest print a child readably when two lists differ.
std::ostream& operator<<(std::ostream& out, const Child& c)
{
    return out << c.name << " type=" << c.type << " value=" << c.value << " href=" << c.href;
}

// The children of the request element, in order; `bare` tells whether the
// request element itself carries no attribute.
std::vector<Child> requestChildren(const RecordedRequest& request, bool& bare)
{
    const std::string envelope = envelopeOf(request);
    const std::string open = "<qzcv:" + request.operation;
    const size_t start = envelope.find(open);
    const size_t end = envelope.find("</SOAP-ENV:Body>");
    std::vector<Child> children;
    bare = false;
    // With no request element, `bare` stays false, so a caller that expects no children still sees
    // the failure.
    if (start == std::string::npos || end == std::string::npos)
        return children;
    // The character right after the name tells how the tag goes on. '>' or '/' means no
    // attributes; a space means attributes follow, and a letter means the name is longer than the
    // operation.
    const char after = envelope[start + open.size()];
    bare = after == '>' || after == '/';
    // Starts behind the name of the request element, so its own opening tag is not taken for a
    // child.
    const std::string body = envelope.substr(start + open.size(), end - start - open.size());
    // Matches an element that is self-closed or holds plain text. In <qzcv:bayNumber
    // xsi:type="xsd:int">2</qzcv:bayNumber>, group 1 is bayNumber, group 2 the attributes with
    // their leading space, and group 3 the text 2. The \1 demands a closing tag of the same name.
    static const std::regex child("<qzcv:(\\w+)((?: [\\w:]+=\"[^\"]*\")*)\\s*(?:/>|>([^<]*)</qzcv:\\1>)");
    static const std::regex attribute(" ([\\w:]+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), child); it != std::sregex_iterator(); ++it) {
        // For a self-closed element group 3 takes no part in the match, and its text is empty.
        Child c{(*it)[1].str(), "", (*it)[3].str(), ""};
        // Kept in a named variable because the regex iterators below point into the string and
        // need it to live through the loop.
        const std::string attributes = (*it)[2].str();
        for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), attribute);
             a != std::sregex_iterator(); ++a) {
            // An attribute other than the two known ones is added to the name. The comparison then
            // fails, and the printed child shows which attribute was in the way.
            if ((*a)[1] == "xsi:type")
                c.type = (*a)[2].str();
            else if ((*a)[1] == "href")
                c.href = "href=\"" + (*a)[2].str() + "\"";
            else
                c.name += " unexpected attribute " + (*a)[1].str();
        }
        children.push_back(c);
    }
    return children;
}

using ChildTable = std::vector<std::pair<std::string, std::vector<Child>>>;

// Holds each row against every request with that operation, so the row for userLogIn covers both
// logins of a session.
void expectChildren(const std::vector<RecordedRequest>& requests, const ChildTable& table)
{
    for (const auto& [operation, expected] : table) {
        SCOPED_TRACE(operation);
        int seen = 0;
        for (const RecordedRequest& request : requests) {
            if (request.operation != operation)
                continue;
            ++seen;
            bool bare = false;
            // This call also sets `bare`, which the next check reads.
            EXPECT_EQ(requestChildren(request, bare), expected);
            EXPECT_TRUE(bare);
        }
        // Without this a row would pass unnoticed when its operation does not occur in the
        // recordings at all.
        EXPECT_GT(seen, 0);
    }
}

// Checks the records of one upload: the envelope comes first, then the file cut into pieces of
// 1024 bytes. The caller passes the path and content it uploaded, from which the expected records
// are worked out.
void expectDimeLayout(const RecordedRequest& request, const std::string& path, const std::string& content)
{
    std::vector<DimeRecord> records;
    ASSERT_TRUE(parseDime(request.body, records));
    // Fatal, since the code below takes the first record without looking. Even an empty file needs
    // the envelope and one file record.
    ASSERT_GE(records.size(), 2u);

    const DimeRecord& envelope = records.front();
    EXPECT_EQ(envelope.version, 1);
    EXPECT_TRUE(envelope.messageBegin);
    EXPECT_FALSE(envelope.messageEnd);
    EXPECT_FALSE(envelope.chunked);
    EXPECT_EQ(envelope.typeFormat, 2);
    EXPECT_EQ(envelope.type, SOAP12_ENVELOPE);
    EXPECT_EQ(envelope.id, "cid:id0");
    EXPECT_EQ(envelope.options, "");
    EXPECT_NE(envelope.data.find("<qzcv:file href=\"\"/>"), std::string::npos) << envelope.data;

    // One envelope, the full pieces, and a last record with the remainder, which may be empty. A
    // file of 5000 bytes gives 1 + 4 + 1 = 6 records, the last with 904 bytes; one of 1024 bytes
    // gives 3, the last with none.
    ASSERT_EQ(records.size(), 1 + content.size() / 1024 + 1);
    // The length is passed explicitly because the literal would otherwise end at its first zero
    // byte.
    std::string option("\0\0", 2);
    // The length of the path follows in two bytes, high byte first. A path of 33 characters gives
    // 0x00 and 0x21, then the path itself.
    option += static_cast<char>(path.size() >> 8);
    option += static_cast<char>(path.size() & 0xFF);
    option += path;
    std::string data;
    // Starts at 1 because record 0 is the envelope.
    for (size_t i = 1; i < records.size(); ++i) {
        SCOPED_TRACE("file record " + std::to_string(i));
        const DimeRecord& record = records[i];
        const bool first = i == 1;
        const bool last = i + 1 == records.size();
        EXPECT_EQ(record.version, 1);
        EXPECT_FALSE(record.messageBegin);
        EXPECT_EQ(record.messageEnd, last);
        // The file records form one chain: each but the last announces a continuation, and the
        // last closes the message instead. Type format and options appear on the first one alone.
        EXPECT_EQ(record.chunked, !last);
        EXPECT_EQ(record.typeFormat, first ? 1 : 0);
        EXPECT_EQ(record.type, "");
        EXPECT_EQ(record.id, "");
        EXPECT_EQ(record.options, first ? option : std::string());
        EXPECT_EQ(record.data.size(), last ? content.size() % 1024 : 1024u);
        data += record.data;
    }
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not up to 150000
    // bytes of binary data twice.
    EXPECT_TRUE(data == content) << "file bytes differ";
}

// Logs in twice, so that the header can be seen without a key, with an old key and with a new one,
// and then sends the inventory and event requests once each.
TEST(WireFormat, SessionInventoryAndEventRequests)
{
    WorkDirectory work;
    ASSERT_FALSE(work.path().empty());
    std::string failure;
    const std::vector<RecordedRequest> requests = recordSession(
        "127.0.0.23", work.path() + "/record",
        [](cvCommandClient& client) {
            ControllerInfoEntry info;
            ControllerNetworkEntry network;
            std::string rackName;
            std::string syslog;
            // `failed` keeps the first failure; the commands after it are skipped, so the reported
            // text names the step that went wrong first.
            std::string failed = finish(client.startLogin("admin", "admin"), client, CMD_LOGIN, "first login");
            if (failed.empty())
                failed = finish(client.startLogin("admin", "admin"), client, CMD_LOGIN, "second login");
            // Set after both logins. The getCvStatus that belongs to a login therefore carries bay
            // 1 in the table below, and the later commands carry bay 2.
            client.setBay(2);
            if (failed.empty())
                failed = finish(client.startGetCvInfo(info), client, CMD_GET_CV_INFO, "getCvInfo");
            if (failed.empty())
                failed =
                    finish(client.startGetCvNetworkInfo(network), client, CMD_GET_CV_NETWORK_INFO, "getCvNetworkInfo");
            if (failed.empty())
                failed = finish(client.startGetRackName(rackName), client, CMD_GET_RACK_NAME, "getRackName");
            if (failed.empty())
                failed = finish(client.startGetSyslog(syslog, 0), client, CMD_GET_SYSLOG, "getCvSyslog");
            if (failed.empty()) {
                client.subscribe();
                failed = pollOnce(client);
                client.unsubscribe();
            }
            return failed;
        },
        failure);
    ASSERT_EQ(failure, "");

    const std::vector<std::string> expected = {
        "userLogIn",          "getCvId",      "getCvStatus",         "userLogIn",   "getCvId",
        "getCvStatus",        "getCvInfo",    "getCvNetworkInfo",    "getRackName", "getCvSyslog",
        "subscribeForEvents", "getAllEvents", "unSubscribeForEvents"};
    // Fatal, because the checks below address requests by their position in this list: 3 is the
    // second login, 11 the event poll and 12 the unsubscription.
    ASSERT_EQ(operationsOf(requests), expected);
    expectEveryRequestFramed(requests);

    // The session header: none before any key, empty security on a login
    // with a key held, the token of the latest login everywhere else.
    EXPECT_EQ(envelopeOf(requests[0]).find("Header"), std::string::npos);
    // Accepts both spellings of an empty element, self-closed or with a separate closing tag.
    static const std::regex emptySecurity(
        "^<SOAP-ENV:Header>\\s*<wsse:Security SOAP-ENV:mustUnderstand=\"true\"(/>|>\\s*</wsse:Security>)\\s*$");
    EXPECT_TRUE(std::regex_match(headerOf(requests[3]), emptySecurity)) << headerOf(requests[3]);
    const std::string firstKey = tokenKey(requests[1]);
    EXPECT_FALSE(firstKey.empty()) << headerOf(requests[1]);
    EXPECT_EQ(tokenKey(requests[2]), firstKey);
    const std::string secondKey = tokenKey(requests[4]);
    EXPECT_FALSE(secondKey.empty()) << headerOf(requests[4]);
    // The keys have to differ, or the checks on the later requests could not tell the new key from
    // the old one.
    EXPECT_NE(secondKey, firstKey);
    // Starts at the getCvStatus of the second login; the getCvId before it supplied the key.
    for (size_t i = 5; i < requests.size(); ++i)
        EXPECT_EQ(tokenKey(requests[i]), secondKey) << requests[i].operation << ": " << headerOf(requests[i]);

    expectChildren(
        requests, {
                      {"userLogIn", {{"username", "xsd:string", "admin", ""}, {"password", "xsd:string", "admin", ""}}},
                      {"getCvId", {}},
                      {"getCvStatus", {{"bayNumber", "xsd:int", "1", ""}}},
                      {"getCvInfo", {{"bayNumber", "xsd:int", "2", ""}}},
                      {"getCvNetworkInfo", {{"bayNumber", "xsd:int", "2", ""}}},
                      {"getRackName", {}},
                      {"getCvSyslog", {{"bayNumber", "xsd:int", "2", ""}, {"maxsize", "xsd:int", "0", ""}}},
                      {"subscribeForEvents", {}},
                      {"getAllEvents",
                       {{"pid", "xsd:int", "*", ""},
                        {"waitTilEventHappens", "xsd:boolean", "true", ""},
                        {"lcdEvents", "xsd:boolean", "false", ""}}},
                      {"unSubscribeForEvents", {{"pid", "xsd:int", "*", ""}}},
                  });
    // The subscription number goes unchanged from the poll to the unsubscription.
    bool bare = false;
    // The table accepts any pid, so the two requests are compared with each other here. The pid is
    // the first child of both, and at() throws if there is none.
    EXPECT_EQ(requestChildren(requests[11], bare).at(0).value, requestChildren(requests[12], bare).at(0).value);
}

// Uploads a file of each size after a single login, then sends both forms of the flash request.
TEST(WireFormat, UploadAndFlashRequests)
{
    WorkDirectory work;
    ASSERT_FALSE(work.path().empty());
    std::vector<std::string> paths;
    for (size_t size : UPLOAD_SIZES) {
        paths.push_back(work.path() + "/image-" + std::to_string(size) + ".bin");
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete on disk before the upload reads it.
        std::ofstream(paths.back(), std::ios::binary) << fileContent(size);
    }
    std::string failure;
    const std::vector<RecordedRequest> requests = recordSession(
        "127.0.0.24", work.path() + "/record",
        [&paths](cvCommandClient& client) {
            std::string failed = finish(client.startLogin("admin", "admin"), client, CMD_LOGIN, "login");
            for (const std::string& path : paths) {
                std::string token;
                if (failed.empty())
                    failed = finish(client.startUpload(uploadImageOf(path), 0, token), client, CMD_UPLOAD_FILE,
                                    "uploadFile");
            }
            // Unknown tokens: the controller refuses them; the requests are recorded all the same.
            if (failed.empty())
                failed =
                    finish(client.startFlash("no-such-token", true), client, CMD_FLASH, "flashCvRomEnhanced", true);
            if (failed.empty())
                failed = finish(client.startFlash("no-such-token", false), client, CMD_FLASH, "flashCvRom", true);
            // Passing true to startFlash is expected to give flashCvRomEnhanced with forceFlash,
            // and false plain flashCvRom without it.
            return failed;
        },
        failure);
    ASSERT_EQ(failure, "");

    std::vector<std::string> expected = {"userLogIn", "getCvId", "getCvStatus"};
    // One uploadFile per size. With six sizes the list has 3 + 6 + 2 = 11 entries.
    expected.insert(expected.end(), std::size(UPLOAD_SIZES), "uploadFile");
    expected.insert(expected.end(), {"flashCvRomEnhanced", "flashCvRom"});
    ASSERT_EQ(operationsOf(requests), expected);
    expectEveryRequestFramed(requests);
    // There is one login here, so the uploads and flash requests carry the key first seen on
    // getCvId.
    for (size_t i = 3; i < requests.size(); ++i)
        EXPECT_EQ(tokenKey(requests[i]), tokenKey(requests[1])) << requests[i].operation;

    expectChildren(
        requests,
        {
            {"uploadFile", {{"fileType", "qzcv:fileType", "FIRMWARE_IMAGE", ""}, {"file", "", "", "href=\"\""}}},
            {"flashCvRom",
             {{"cvFileToken", "xsd:string", "no-such-token", ""}, {"cvReset", "xsd:boolean", "true", ""}}},
            {"flashCvRomEnhanced",
             {{"cvFileToken", "xsd:string", "no-such-token", ""},
              {"cvReset", "xsd:boolean", "true", ""},
              {"forceFlash", "xsd:boolean", "true", ""}}},
        });
    for (size_t i = 0; i < std::size(UPLOAD_SIZES); ++i) {
        SCOPED_TRACE("file of " + std::to_string(UPLOAD_SIZES[i]) + " bytes");
        // The first three requests belong to the login, so upload i is request 3 + i. This relies
        // on paths and UPLOAD_SIZES having the same order.
        expectDimeLayout(requests[3 + i], paths[i], fileContent(UPLOAD_SIZES[i]));
    }
}

} // namespace

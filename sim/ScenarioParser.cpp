// Scenario JSON -> Scenario. Strict about keys so that a misspelt key in a
// test's scenario fails loudly instead of silently playing the defaults.
#include "sim/Scenario.h"
#include "sim/ScenarioDefaults.h"
#include "sim/ScenarioNames.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

using nlohmann::json;

namespace {

// Reads the members of one JSON object; the first problem is kept in `error`.
class ObjectReader {
public:
    // Keeps references to both the JSON object and the error string, so both must outlive the
    // reader. Readers of nested objects are given the same error string, which is how a problem
    // deep in the file also stops the readers above it.
    ObjectReader(const json& object, std::string where, std::string& error)
        : object_(object), where_(std::move(where)), error_(error)
    {
        if (!object_.is_object())
            fail(where_ + " must be an object");
    }

    bool ok() const { return error_.empty(); }

    // Fails on every member that is not in `allowed`.
    void allowOnly(std::initializer_list<const char*> allowed)
    {
        if (!ok())
            return;
        // For an object, it.key() is the member's name. The first unknown key ends the check, so
        // one run reports one misspelling.
        for (auto it = object_.begin(); it != object_.end(); ++it) {
            if (std::none_of(allowed.begin(), allowed.end(), [&](const char* k) { return it.key() == k; }))
                return fail("unknown key \"" + it.key() + "\" in " + where_);
        }
    }

    // False once an error is set, even if the key exists. Every typed read below starts with this
    // test, so after the first problem the remaining reads do nothing and the callers need no
    // check after each one.
    bool has(const char* key) const { return ok() && object_.contains(key); }
    // Call only after has() returned true: the library throws when the key is absent.
    const json& at(const char* key) const { return object_.at(key); }
    // Builds the place shown in messages, for example "controllers[0].network.dns" from a nested
    // reader's where_ and the key.
    std::string path(const char* key) const { return where_ + "." + key; }

    // An absent key leaves out as it was, so the defaults in the structs of Scenario.h stay in
    // force. The other typed reads follow the same rule.
    void text(const char* key, std::string& out)
    {
        if (!has(key))
            return;
        if (!at(key).is_string())
            return fail(path(key) + " must be a string");
        out = at(key).get<std::string>();
    }

    void flag(const char* key, bool& out)
    {
        if (!has(key))
            return;
        if (!at(key).is_boolean())
            return fail(path(key) + " must be true or false");
        out = at(key).get<bool>();
    }

    // Both bounds are inclusive. A value such as 5.0 is refused too, because the library parses it
    // as floating point and not as an integer.
    void number(const char* key, int& out, long long low, long long high)
    {
        if (!has(key))
            return;
        const json& v = at(key);
        if (!v.is_number_integer() || v.get<long long>() < low || v.get<long long>() > high)
            return fail(path(key) + " must be an integer from " + std::to_string(low) + " to " + std::to_string(high));
        // The range test above ran on long long before this narrowing: 4294967297 is refused
        // there, where a direct cast to int would have made it 1.
        out = static_cast<int>(v.get<long long>());
    }

    // A list of integers, each from low to high.
    void numbers(const char* key, std::vector<int>& out, long long low, long long high)
    {
        if (!has(key))
            return;
        const json& v = at(key);
        const auto inRange = [&](const json& n) {
            return n.is_number_integer() && n.get<long long>() >= low && n.get<long long>() <= high;
        };
        // The whole list is tested before anything is appended, so a bad element leaves out
        // unchanged. An empty list passes and adds nothing.
        if (!v.is_array() || !std::all_of(v.begin(), v.end(), inRange))
            return fail(path(key) + " must be a list of integers from " + std::to_string(low) + " to " +
                        std::to_string(high));
        for (const json& n : v)
            out.push_back(static_cast<int>(n.get<long long>()));
    }

    // A value of a named table, given by name or by number.
    void named(const char* key, const NameTable& table, int& out)
    {
        if (!has(key))
            return;
        const json& v = at(key);
        // A number is stored as given, without consulting the table; only text goes through
        // lookupName.
        if (v.is_number_integer()) {
            out = static_cast<int>(v.get<long long>());
            return;
        }
        if (!v.is_string() || !lookupName(table, v.get<std::string>(), out))
            return fail(path(key) + " holds an unknown name");
    }

    void fail(const std::string& message)
    {
        // The first message wins, since later ones are often consequences of it.
        if (error_.empty())
            error_ = message;
    }

private:
    const json& object_;
    std::string where_;
    std::string& error_;
};

void readNetwork(const json& object, const std::string& where, ControllerSpec& c, std::string& error)
{
    ObjectReader r(object, where, error);
    r.allowOnly({"dhcpEnabled", "dynDnsEnabled", "macAddress", "ipAddress", "netmask", "gateway", "dns",
                 "elinkIpAddress", "linkActive"});
    r.flag("dhcpEnabled", c.dhcpEnabled);
    r.flag("dynDnsEnabled", c.dynDnsEnabled);
    r.text("macAddress", c.macAddress);
    r.text("ipAddress", c.ipAddress);
    r.text("netmask", c.netmask);
    r.text("gateway", c.gateway);
    r.text("elinkIpAddress", c.elinkIpAddress);
    r.flag("linkActive", c.linkActive);
    if (r.has("dns")) {
        if (!r.at("dns").is_array())
            return r.fail(r.path("dns") + " must be a list of strings");
        // Addresses are appended one by one, so a bad entry leaves the earlier ones in c.dns; the
        // error makes parseScenario drop the whole scenario anyway.
        for (const json& address : r.at("dns")) {
            if (!address.is_string())
                return r.fail(r.path("dns") + " must be a list of strings");
            c.dns.push_back(address.get<std::string>());
        }
    }
}

// Assigns error directly instead of going through fail(). No earlier message is lost, because
// readController calls it only behind has(), which is false once an error is set.
void readExtraData(const json& list, const std::string& where, ControllerSpec& c, std::string& error)
{
    if (!list.is_array()) {
        error = where + " must be a list";
        return;
    }
    for (const json& item : list) {
        ObjectReader r(item, where + "[]", error);
        r.allowOnly({"name", "value"});
        ExtraDataItem entry;
        r.text("name", entry.name);
        r.text("value", entry.value);
        // Stops before a half-read item is added. Both members are optional, so an item without
        // "value" is kept with an empty one.
        if (!r.ok())
            return;
        c.extraData.push_back(entry);
    }
}

// Accepts two forms: one name that applies to all the values, or a full list that mixes names and
// numbers. "NO_ERROR" alone becomes thirteen 2s.
void readDiagnostics(const json& value, const std::string& where, ControllerSpec& c, std::string& error)
{
    int single = 0;
    if (value.is_string() && lookupName(diagnosticNames(), value.get<std::string>(), single)) {
        c.diagnostics.assign(DIAGNOSTIC_VALUE_COUNT, single);
        return;
    }
    // An unknown single name ends up here as well, since a string is not an array. A short list is
    // refused rather than padded.
    if (!value.is_array() || value.size() != static_cast<size_t>(DIAGNOSTIC_VALUE_COUNT)) {
        error = where + " must be one diagnostic name or a list of 13";
        return;
    }
    for (const json& v : value) {
        int n = 0;
        if (v.is_number_integer())
            n = static_cast<int>(v.get<long long>());
        else if (!v.is_string() || !lookupName(diagnosticNames(), v.get<std::string>(), n)) {
            error = where + " holds an unknown diagnostic name";
            return;
        }
        c.diagnostics.push_back(n);
    }
}

// Reads one controller in which only "bay" is required. Text fields left empty here are filled
// later by completeController, which needs a valid bay to derive them from.
void readController(const json& object, const std::string& where, ControllerSpec& c, std::string& error)
{
    ObjectReader r(object, where, error);
    r.allowOnly(
        {"bay",          "role",           "name",         "partNumber",  "sparePartNumber", "serialNumber",
         "uuid",         "assetTag",       "manufacturer", "hwVersion",   "fwVersion",       "mmHeight",
         "mmWidth",      "mmDepth",        "boardType",    "extraData",   "cvName",          "operationalStatus",
         "uid",          "restartCause",   "redundancy",   "diagnostics", "network",         "syslog",
         "syslogStrlen", "flashesNotTaken"});
    // After this failure the reads below are no-ops, so no early return is needed.
    if (!r.has("bay"))
        r.fail(where + " needs a \"bay\"");
    r.number("bay", c.bay, 1, 2);
    r.named("role", roleNames(), c.role);
    r.text("name", c.name);
    r.text("partNumber", c.partNumber);
    r.text("sparePartNumber", c.sparePartNumber);
    r.text("serialNumber", c.serialNumber);
    r.text("uuid", c.uuid);
    r.text("assetTag", c.assetTag);
    r.text("manufacturer", c.manufacturer);
    r.text("hwVersion", c.hwVersion);
    r.text("fwVersion", c.fwVersion);
    r.number("mmHeight", c.mmHeight, -32768, 32767);
    r.number("mmWidth", c.mmWidth, -32768, 32767);
    r.number("mmDepth", c.mmDepth, -32768, 32767);
    // The nested readers write to the same error that r watches, so a failure inside them also
    // silences the rest of this function.
    if (r.has("extraData"))
        readExtraData(r.at("extraData"), r.path("extraData"), c, error);
    if (r.has("boardType")) {
        int boardType = 0;
        r.number("boardType", boardType, INT32_MIN, INT32_MAX);
        // Shorthand for an extraData entry: "boardType": 5 appends {"BoardType", "5"} after the
        // listed items. It adds to the list and does not replace an entry of the same name.
        c.extraData.push_back({"BoardType", std::to_string(boardType)});
    }
    r.text("cvName", c.cvName);
    r.named("operationalStatus", opStatusNames(), c.operationalStatus);
    r.named("uid", uidNames(), c.uid);
    r.number("restartCause", c.restartCause, -128, 127);
    r.flag("redundancy", c.redundancy);
    if (r.has("diagnostics"))
        readDiagnostics(r.at("diagnostics"), r.path("diagnostics"), c, error);
    if (r.has("network"))
        readNetwork(r.at("network"), r.path("network"), c, error);
    r.text("syslog", c.syslog);
    // Presence is recorded separately because 0 and negative lengths are accepted as explicit
    // values, so the number alone could not tell "given" from "left out".
    c.syslogStrlenGiven = r.has("syslogStrlen");
    r.number("syslogStrlen", c.syslogStrlen, INT32_MIN, INT32_MAX);
    r.numbers("flashesNotTaken", c.flashesNotTaken, 1, INT32_MAX);
}

void readTiming(const json& object, ScenarioTiming& t, std::string& error)
{
    ObjectReader r(object, "timing", error);
    r.allowOnly({"flashSteps", "flashStepMs", "standbyRebootMs", "flashAnswerDelayMs", "rebootDelayMs",
                 "rebootDowntimeMs", "heartbeatMs", "uploadBytesPerSecond"});
    constexpr int HOUR_MS = 3600 * 1000;
    // At least one step is required, while the durations below may be 0.
    r.number("flashSteps", t.flashSteps, 1, 100);
    r.number("flashStepMs", t.flashStepMs, 0, HOUR_MS);
    r.number("standbyRebootMs", t.standbyRebootMs, 0, HOUR_MS);
    r.number("flashAnswerDelayMs", t.flashAnswerDelayMs, 0, HOUR_MS);
    r.number("rebootDelayMs", t.rebootDelayMs, 0, HOUR_MS);
    r.number("rebootDowntimeMs", t.rebootDowntimeMs, 0, HOUR_MS);
    r.number("heartbeatMs", t.heartbeatMs, 0, HOUR_MS);
    r.number("uploadBytesPerSecond", t.uploadBytesPerSecond, 0, INT32_MAX);
}

// Reads one fault and checks the rules that tie its keys together. "operation" and "kind" are
// required; the other keys fall back to the defaults in FaultSpec.
void readFault(const json& object, const std::string& where, FaultSpec& f, std::string& error)
{
    ObjectReader r(object, where, error);
    r.allowOnly(
        {"operation", "occurrence", "count", "bay", "phase", "kind", "code", "text", "element", "crc32", "holdMs"});
    if (!r.has("operation") || !r.has("kind"))
        r.fail(where + " needs an \"operation\" and a \"kind\"");
    r.text("operation", f.operation);
    const auto& ops = operationNames();
    // The r.ok() test skips the search when "operation" was missing or not a string.
    if (r.ok() && f.operation != "*" && std::find(ops.begin(), ops.end(), f.operation) == ops.end())
        r.fail(r.path("operation") + " names no operation of the service");
    r.number("occurrence", f.occurrence, 1, INT32_MAX);
    r.number("count", f.count, 0, INT32_MAX);
    r.number("bay", f.bay, 0, 127);
    // named() writes an int, so the enum makes a round trip through one. Starting from the current
    // value keeps FaultPhase::Any when the key is absent.
    int phase = static_cast<int>(f.phase);
    r.named("phase", faultPhaseNames(), phase);
    f.phase = static_cast<FaultPhase>(phase);
    int kind = static_cast<int>(f.kind);
    // Unlike the phase, a kind must be given by name: a number is refused here.
    if (r.has("kind") &&
        !(r.at("kind").is_string() && lookupName(faultKindNames(), r.at("kind").get<std::string>(), kind)))
        r.fail(r.path("kind") + " holds an unknown fault kind");
    f.kind = static_cast<FaultKind>(kind);
    r.number("code", f.code, INT32_MIN, INT32_MAX);
    r.text("text", f.text);
    r.text("element", f.element);
    r.text("crc32", f.crc32);
    r.number("holdMs", f.holdMs, 0, 3600 * 1000);
    // The wildcard "*" is refused for this kind as well, because the operation must be exactly
    // "uploadFile".
    if (r.ok() && f.kind == FaultKind::WrongCrc && f.operation != "uploadFile")
        r.fail(where + ": \"wrongCrc\" applies to \"uploadFile\" only");
}

void readControllers(const json& list, Scenario& s, std::string& error)
{
    // An empty list is an error; to get the default pair, a scenario leaves the key out.
    if (!list.is_array() || list.empty() || list.size() > 2) {
        error = "controllers must be a list of one or two controllers";
        return;
    }
    std::set<int> bays;
    for (size_t i = 0; i < list.size() && error.empty(); ++i) {
        ControllerSpec c;
        readController(list[i], "controllers[" + std::to_string(i) + "]", c, error);
        // insert() reports false in second when the bay is already in the set. Testing error first
        // matters, as a controller that failed early still has the default bay 1.
        if (error.empty() && !bays.insert(c.bay).second)
            error = "controllers: bay " + std::to_string(c.bay) + " is given twice";
        s.controllers.push_back(c);
    }
}

// Fills s from the root object. Sections are read in a fixed order, not in file order, so with
// several mistakes the one reported depends on this sequence.
void readScenario(const json& root, Scenario& s, std::string& error)
{
    ObjectReader r(root, "scenario", error);
    r.allowOnly({"user", "password", "passwordAfterReboot", "rackName", "answeringBay", "controllers", "timing",
                 "standbyReturns", "flashRunningAtStartMs", "maxUploadBytes", "faults"});
    r.text("user", s.user);
    r.text("password", s.password);
    if (r.has("passwordAfterReboot")) {
        // The flag keeps an empty new password distinct from no change of password.
        s.passwordChanges = true;
        r.text("passwordAfterReboot", s.passwordAfterReboot);
    }
    r.text("rackName", s.rackName);
    r.number("answeringBay", s.answeringBay, 1, 2);
    if (r.has("controllers"))
        readControllers(r.at("controllers"), s, error);
    if (r.has("timing"))
        readTiming(r.at("timing"), s.timing, error);
    r.flag("standbyReturns", s.standbyReturns);
    r.number("flashRunningAtStartMs", s.flashRunningAtStartMs, 0, 24 * 3600 * 1000);
    if (r.has("maxUploadBytes")) {
        const json& v = r.at("maxUploadBytes");
        // Read by hand because number() stores an int and this field is 64 bits wide. The
        // library's parser keeps non-negative integers as unsigned, so -1 and 1.5 are refused and
        // 0 is accepted.
        if (!v.is_number_unsigned())
            r.fail("maxUploadBytes must be a non-negative integer");
        else
            s.maxUploadBytes = v.get<uint64_t>();
    }
    if (r.has("faults")) {
        if (!r.at("faults").is_array())
            return r.fail("faults must be a list");
        const json& list = r.at("faults");
        // Stops at the first bad fault, whose index appears in the message, such as "faults[2]".
        for (size_t i = 0; i < list.size() && error.empty(); ++i) {
            FaultSpec f;
            readFault(list[i], "faults[" + std::to_string(i) + "]", f, error);
            s.faults.push_back(f);
        }
    }
}

} // namespace

int parseScenario(const std::string& jsonText, Scenario& scenario, std::string& error)
{
    error.clear();
    // The last argument turns off exceptions, so bad syntax yields a discarded value to test for.
    const json root = json::parse(jsonText, nullptr, false);
    if (root.is_discarded()) {
        error = "the scenario is not valid JSON";
        return -1;
    }
    // Everything is read into a local scenario, so the caller's object is unchanged on failure and
    // is replaced as a whole on success.
    Scenario s;
    try {
        readScenario(root, s, error);
    } catch (const json::exception& e) {
        // Turns an exception thrown by the JSON library while reading into the ordinary -1 with a
        // message.
        error = std::string("scenario: ") + e.what();
    }
    // Runs only on a scenario that read without error, because completeScenario may overwrite
    // error and relies on valid bays.
    if (error.empty())
        completeScenario(s, error);
    if (!error.empty())
        return -1;
    scenario = std::move(s);
    return 0;
}

int loadScenarioFile(const std::string& path, Scenario& scenario, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read scenario file " + path;
        return -1;
    }
    std::ostringstream text;
    // An empty file gives an empty string, which parseScenario then rejects as invalid JSON.
    text << in.rdbuf();
    return parseScenario(text.str(), scenario, error);
}

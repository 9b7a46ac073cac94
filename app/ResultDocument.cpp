#include "app/ResultDocument.h"

#include <climits>
#include <cstdio>
#include <utility>
#include <nlohmann/json.hpp>

#include "app/TrustedFiles.h"
#include "base/Settings.h"
#include "base/Status.h"
#include "update/UpdateContext.h"
#include "update/VersionPolicy.h"

#ifndef CV_VERSION
#error "CV_VERSION names the program's version"
#endif

namespace {

using Json = nlohmann::ordered_json;

// The temporary file is the name with a dot before it and the process id after it.
constexpr std::string::size_type TEMPORARY_NAME_EXTRA = 1 + 1 + 10;

std::string isoTime(std::time_t when)
{
    std::tm utc{};
    char text[32];
    if (gmtime_r(&when, &utc) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
        return std::string();
    return text;
}

Json textOrNull(const std::string& text)
{
    return text.empty() ? Json() : Json(text);
}

const char* modeName(const cvSettings& settings)
{
    if (settings.discoveryOnly)
        return "discovery";
    return settings.checkOnly ? "check" : "update";
}

// The controllers in bay order.
Json controllers(const EnclosureRecord& enclosure)
{
    Json list = Json::array();
    for (int bay = 1; bay <= 2; ++bay) {
        if (!enclosure.holdsController(bay))
            continue;
        list.push_back(Json{{"bay", bay},
                            {"role", bay == enclosure.activeBay ? "active" : "standby"},
                            {"firmware", formatVersionCode(enclosure.info[bay].fwVersionCode)},
                            {"serial", enclosure.info[bay].serialNumber},
                            {"name", enclosure.status[bay].cvName}});
    }
    return list;
}

Json image(const cvSettings& settings, const UpgradePath* path)
{
    if (path == nullptr || !path->imageRead)
        return Json();
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned int>(path->image.checksum));
    return Json{{"path", settings.firmwareFile},
                {"version", formatVersionCode(path->imageVersionCode)},
                {"size", path->image.size},
                {"crc32", checksum}};
}

// The intermediate images the update goes through, in flashing order.
Json steps(const UpgradePath* path)
{
    Json list = Json::array();
    if (path == nullptr || !path->imageRead)
        return list;
    for (int k = 0; k < path->stepCount && k < MAX_INTERMEDIATE_STEPS; ++k)
        list.push_back(Json{{"version", formatVersionCode(path->steps[k].version)},
                            {"file", path->archivesDirectory + "/" + path->steps[k].fileName},
                            {"present", path->steps[k].present}});
    return list;
}

// As reported: the report of the status itself, or of the command-layer or controller code that the
// failing step turned into it; else the status's own message.
std::string message(const cvRunRecord& record, int status)
{
    if (record.reportedCode == status || (record.reportedCode != 0 && stepStatusFor(record.reportedCode) == status))
        return record.reportedMessage;
    return statusMessage(status, "");
}

} // namespace

bool isValidResultPath(const std::string& path)
{
    if (path.empty() || path.size() >= PATH_MAX)
        return false;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    const std::string name = fileName(path);
    return !name.empty() && name != "." && name != ".." && name.size() + TEMPORARY_NAME_EXTRA <= NAME_MAX;
}

bool cvResultFile::open(const std::string& path)
{
    directory_ = openTrustedDirectoryPath(path);
    name_ = fileName(path);
    if (directory_.valid() && !isReplaceable(directory_.get(), name_))
        directory_ = Descriptor();
    return directory_.valid();
}

bool cvResultFile::replace(const std::string& text) const
{
    // A link or anything else planted under the name since the start is refused, not replaced.
    return directory_.valid() && isReplaceable(directory_.get(), name_) && replaceFile(directory_.get(), name_, text);
}

bool cvResultFile::write(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The signal thread wrote its document first and is ending the process.
    if (written_)
        return true;
    written_ = true;
    return replace(text);
}

void cvResultFile::prepareInterrupted(std::string text)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = std::move(text);
}

void cvResultFile::writeInterrupted()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (written_ || interrupted_.empty())
        return;
    written_ = true;
    Json document = Json::parse(interrupted_, nullptr, false);
    if (document.is_discarded())
        return;
    document["ended"] = isoTime(std::time(nullptr));
    // The process ends with the interruption's own exit status whatever becomes of the document.
    (void)replace(document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

std::string resultDocumentText(const cvSettings& settings, const cvUpdateContext& context, const cvRunRecord& record,
                               int status, std::time_t ended)
{
    const UpgradePath* path = context.upgradePath.get();
    Json document;
    document["schema"] = RESULT_SCHEMA;
    document["tool"] = Json{{"name", "cvupgrade"}, {"version", CV_VERSION}};
    document["mode"] = modeName(settings);
    document["target"] = textOrNull(settings.target);
    document["started"] = isoTime(record.started);
    document["ended"] = isoTime(ended);
    document["status"] = status;
    // As the parent process sees it.
    document["exit_status"] = exitStatusFor(status) & 0xFF;
    document["message"] = message(record, status);
    document["image"] = image(settings, path);
    document["before"] = record.before ? controllers(*record.before) : Json();
    document["after"] = context.rediscovered ? controllers(context.enclosure) : Json();
    document["steps"] = steps(path);
    document["log"] = textOrNull(settings.logPath);
    document["discovery_file"] = record.discoveryFileWritten ? Json(settings.discoveryFilePath) : Json();
    // The controller's texts are not trusted to be UTF-8: a byte that is not becomes U+FFFD.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

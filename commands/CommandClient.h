// The one door from the rest of the program to the controller: starts each
// command on a worker of its own, answers whether it still runs, and hands out
// the last status, the upload progress and the controller's events.
//
// PUBLIC INTERFACE - agreed between commands/ and update/. Private members
// belong to commands/.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/Command.h"
#include "commands/UploadImage.h"
#include "protocol/ConnectionFailure.h"
#include "protocol/Records.h"
#include "protocol/TlsOptions.h"

// Events returned by the last finished event poll; replaced, never appended to.
struct cvEventList {
    std::vector<cvEventRecord> records;
    int count() const { return static_cast<int>(records.size()); }
};

// Snapshot of the running upload.
struct cvUploadProgress {
    int32_t percentage = 0;
    int32_t bytesPerSecond = 0;
    // Whole seconds since the controller last took bytes of the upload
    // request (counted from the connection on): a figure that keeps growing
    // says the transfer is stalled. 0 before the transfer starts and once the
    // whole image is sent (the wait for the answer is not a stall). The
    // upload fails with 1015 when it reaches the session time-out.
    int32_t stalledSeconds = 0;
};

class cvCommandClient {
public:
    explicit cvCommandClient(const std::string& address, const cvTlsOptions& tls = cvTlsOptions());
    ~cvCommandClient();
    cvCommandClient(const cvCommandClient&) = delete;
    cvCommandClient& operator=(const cvCommandClient&) = delete;

    // Start operations: true when the worker was started. Caller-owned
    // destinations must outlive the command and are read only after
    // isRunning(code) has answered false.
    bool startLogin(const std::string& userName, const std::string& password);
    bool startGetCvId(int& bay);
    bool startGetCvInfo(ControllerInfoEntry& info);
    bool startGetCvStatus(ControllerStatusEntry& status);
    bool startGetCvNetworkInfo(ControllerNetworkEntry& network);
    bool startGetRackName(std::string& rackName);
    bool startGetSyslog(std::string& syslog, int maxSize);
    // The image as it was checked, held open (commands/UploadImage.h): only its bytes are sent.
    bool startUpload(const cvUploadImage& image, int fileType, std::string& fileToken);
    bool startFlash(const std::string& fileToken, bool enhanced);

    bool isRunning(int code);
    bool lastError(std::string& text, int& code) const;
    // Where and why the connection failed when the last error is 1013 or
    // 1017 and the transport recorded it, the CA file of the options with it;
    // false otherwise.
    bool lastConnectionFailure(cvConnectionFailure& failure) const;
    bool uploadProgress(cvUploadProgress& progress) const;

    bool subscribe();
    bool unsubscribe();
    bool pollEvents();
    void stopEventPoll();
    const cvEventList& eventList() const;

    void reset();
    bool setTimeout(int seconds);
    bool setBay(int bay);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

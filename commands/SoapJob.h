// The work of one controller command, shared between the cvSoapThread that
// its owner holds and the thread that carries it out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/CommandClient.h"
#include "commands/CommandOutcome.h"
#include "commands/SessionState.h"
#include "commands/UploadImage.h"
#include "commands/WorkerControl.h"
#include "protocol/Records.h"

// The command and its inputs.
struct cvSoapRequest {
    int command = CMD_NONE;
    cvUploadImage image;   // CMD_UPLOAD_FILE
    int fileType = 0;      // CMD_UPLOAD_FILE
    std::string fileToken; // CMD_FLASH
    bool enhanced = false; // CMD_FLASH
    std::string userName;  // CMD_LOGIN
    std::string password;  // CMD_LOGIN
    int maxSize = 0;       // CMD_GET_SYSLOG
};

// Caller-owned places the results go to; written only when the job publishes.
struct cvSoapDestinations {
    ControllerInfoEntry* info = nullptr;
    ControllerStatusEntry* status = nullptr;
    ControllerNetworkEntry* network = nullptr;
    std::string* text = nullptr;
    int* integer = nullptr;
    cvEventList* events = nullptr;
};

// The decoded answer, kept inside the job until it is published.
struct cvSoapResults {
    ControllerInfoEntry info;
    ControllerStatusEntry status;
    ControllerNetworkEntry network;
    std::string text;
    int integer = 0;
    std::vector<cvEventRecord> events;
};

struct cvSoapJob {
    cvSoapRequest request;
    cvSoapDestinations destinations;
    std::shared_ptr<cvSessionState> session;
    // The session as it was when the command started.
    cvSessionValues inputs;
    cvSoapResults results;

    void run(cvWorkerControl& control);

private:
    void deliver();
};

// Performs the command against the controller; defined with the SOAP
// transport. The job's results and the outcome are filled, nothing else.
void performCommand(cvSoapJob& job, cvWorkerControl& control, cvCommandOutcome& outcome);

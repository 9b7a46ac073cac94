// What one emulator run plays: the enclosure, its timings and the faults to
// inject. Filled from the scenario JSON file (see docs/emulator.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ExtraDataItem {
    std::string name;
    std::string value;
};

// One controller in its bay: what "getCvInfo", "getCvStatus",
// "getCvNetworkInfo" and "getCvSyslog" answer for it.
struct ControllerSpec {
    int bay = 1;
    int role = 4; // "cvRole" number: 0 CV_ABSENT, 1 STANDBY, 2 TRANSITION, 4 ACTIVE

    std::string name;
    std::string partNumber;
    std::string sparePartNumber;
    std::string serialNumber;
    std::string uuid;
    std::string assetTag;
    std::string manufacturer;
    std::string hwVersion;
    std::string fwVersion;
    int mmHeight = 0;
    int mmWidth = 0;
    int mmDepth = 0;
    std::vector<ExtraDataItem> extraData;

    std::string cvName;
    int operationalStatus = 2; // OP_STATUS_OK
    int uid = 3;               // UID_OFF
    int restartCause = 0;
    bool redundancy = true;
    std::vector<int> diagnostics; // 13 "diagnosticStatus" numbers

    bool dhcpEnabled = false;
    bool dynDnsEnabled = false;
    std::string macAddress;
    std::string ipAddress;
    std::string netmask;
    std::string gateway;
    std::vector<std::string> dns;
    std::string elinkIpAddress;
    bool linkActive = true;

    std::string syslog;
    bool syslogStrlenGiven = false; // false: "syslogStrlen" is the length of syslog
    int syslogStrlen = 0;

    // The flashes (numbered from 1 in the emulator's run) after which this
    // controller comes back at the version it had: a flash that did not take.
    std::vector<int> flashesNotTaken;
};

// Durations of the flash and the reboot, in milliseconds.
struct ScenarioTiming {
    int flashSteps = 5;            // progress events per flash phase
    int flashStepMs = 400;         // pause before each progress event
    int standbyRebootMs = 1500;    // Standby down between BOOTING and BOOTED
    int flashAnswerDelayMs = 1000; // after FLASH_COMPLETE, before the flash answer
    int rebootDelayMs = 500;       // after the flash answer, before the reboot
    int rebootDowntimeMs = 8000;   // connections refused while rebooting
    int heartbeatMs = 0;           // EVENT_HEARTBEAT period; 0: none
    int uploadBytesPerSecond = 0;  // an upload is taken no faster than this; 0: as fast as it comes
};

enum class FaultKind {
    ControllerFault,    // fault with "qzcv:faultInfo" (code, text)
    FaultWithoutDetail, // SOAP fault with no detail element
    EmptyDetail,        // SOAP fault with an empty detail element
    WrongElement,       // a well-formed answer under another element name
    DropConnection,     // request read, connection closed without an answer
    NoAnswer,           // request read, no answer while the client waits
    WrongCrc,           // "uploadFile" answers another "crc32"
    ResetMidAnswer,     // request read, part of an answer sent, connection reset
};

enum class FaultPhase { Any, BeforeReboot, AfterReboot };

// One fault injection: hits the `occurrence`-th call (1-based, counted per
// operation within `phase`) and the `count - 1` calls after it (0: all).
struct FaultSpec {
    std::string operation; // wire name of the operation, or "*" for every one
    int occurrence = 1;
    int count = 1;
    int bay = 0; // only requests naming this bay; 0: any
    FaultPhase phase = FaultPhase::Any;
    FaultKind kind = FaultKind::ControllerFault;
    int code = 1;
    std::string text;
    std::string element; // WrongElement: the element name to answer with
    std::string crc32;   // WrongCrc: the text to answer; empty: the complemented CRC
    int holdMs = 0;      // NoAnswer: how long to hold; 0: until the client leaves
};

struct Scenario {
    std::string user = "admin";
    std::string password = "admin";
    bool passwordChanges = false;    // passwordAfterReboot given
    std::string passwordAfterReboot; // the password once the Active has rebooted
    std::string rackName = "Rack-01";
    int answeringBay = 1; // the bay of the controller at the address
    std::vector<ControllerSpec> controllers;
    ScenarioTiming timing;
    bool standbyReturns = true;    // false: the Standby stays away after its flash
    int flashRunningAtStartMs = 0; // > 0: someone else's flash runs this long from the start
    uint64_t maxUploadBytes = 256ull << 20;
    std::vector<FaultSpec> faults;
};

// 0 on success; -1 with `error` naming the offending key or value.
int parseScenario(const std::string& jsonText, Scenario& scenario, std::string& error);

// Reads and parses the file; -1 with `error` on a read or parse failure.
int loadScenarioFile(const std::string& path, Scenario& scenario, std::string& error);

// The program's own records of what the controller reports. Filled by the
// command workers from decoded answers, read by the update procedure.
#pragma once

#include <cstdint>
#include <string>

// One bay's identity ("cvInfo"), plus the two fields this program derives.
struct ControllerInfoEntry {
    int bayNumber = 0;
    bool youAreHere = false;
    std::string name;
    std::string partNumber;
    std::string sparePartNumber;
    std::string serialNumber;
    std::string uuid;
    std::string assetTag;
    std::string manufacturer;
    int mmHeight = 0;
    int mmWidth = 0;
    int mmDepth = 0;
    std::string hwVersion;
    std::string fwVersion;
    int fwVersionCode = 0; // written by discovery, never by the worker
    int boardType = 0;     // extra-data item named exactly "BoardType"
};

// Role numbers as the controller's "cvRole" enumeration gives them.
enum cvRole { CV_ROLE_ABSENT = 0, CV_ROLE_STANDBY = 1, CV_ROLE_TRANSITION = 2, CV_ROLE_ACTIVE = 4 };

constexpr int DIAGNOSTIC_CHECK_COUNT = 13;

// One bay's status ("cvStatus").
struct ControllerStatusEntry {
    int bayNumber = 0;
    std::string cvName;
    int cvRole = 0;
    int operationalStatus = 0;
    int uid = 0;
    int restartCause = 0;
    bool cvRedundancy = false;
    int diagnosticChecks[DIAGNOSTIC_CHECK_COUNT] = {};
};

// One bay's network settings ("cvNetworkInfo"); the DNS list is not kept.
struct ControllerNetworkEntry {
    int bayNumber = 0;
    bool dhcpEnabled = false;
    bool dynDnsEnabled = false;
    std::string macAddress;
    std::string ipAddress;
    std::string netmask;
    std::string gateway;
    std::string elinkIpAddress;
    bool linkActive = false;
};

// One kept controller event.
struct cvEventRecord {
    int32_t timeStamp = 0;
    int32_t eventCode = 0;
    int32_t value = 0; // first word of the payload ("numValue" for progress events)
};

// Steps of a flash driven against the emulator: upload an image, subscribe,
// request the flash, gather the events.
#pragma once

#include "RawTlsClient.h"
#include "SimClient.h"
#include "TestImage.h"

#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

// The file token of an uploaded image of version major.minor (minor in hex).
inline std::string simUploadImage(const std::string& address, const std::string& key, uint32_t major, uint32_t minor)
{
    ImageShape shape;
    shape.major = major;
    shape.minor = minor;
    std::string answer;
    rawExchange(address, rawPost(address, "application/dime", dimeUploadMessage(key, imageBytes(shape), "fw.bin")),
                answer);
    return rawElementText(answer, "cvFileToken");
}

// The subscription number; 0 when the subscription failed.
inline int simSubscribe(const std::string& address, const std::string& key)
{
    SoapPtr soap = simClient(address, key);
    qzcv__eventPid answer;
    if (soap_call_qzcv__subscribeForEvents(soap.get(), cvEndpointUrl(address).c_str(), "", answer) != SOAP_OK)
        return 0;
    return answer.pid;
}

// "flashCvRom" on its own thread, as the program sends it beside the event
// poll; the future holds the runtime's result (SOAP_OK for an answer).
inline std::future<int> simFlashAsync(const std::string& address, const std::string& key, const std::string& token)
{
    return std::async(std::launch::async, [=] {
        SoapPtr soap = simClient(address, key, 60);
        qzcv__flashCvRomResponse answer;
        return soap_call_qzcv__flashCvRom(soap.get(), cvEndpointUrl(address).c_str(), "", token, true, answer);
    });
}

struct SimEvent {
    std::string name;
    int numValue = -1; // -1: no "numValue" payload
};

// One "getAllEvents"; false when the exchange failed.
inline bool simPollEvents(const std::string& address, const std::string& key, int pid, bool wait,
                          std::vector<SimEvent>& events, int timeoutSeconds = 30)
{
    SoapPtr soap = simClient(address, key, timeoutSeconds);
    qzcv__getAllEventsResponse answer;
    if (soap_call_qzcv__getAllEvents(soap.get(), cvEndpointUrl(address).c_str(), "", pid, wait, false, answer) !=
        SOAP_OK)
        return false;
    if (answer.eventInfoArray != nullptr) {
        for (const qzcv__eventInfo& info : answer.eventInfoArray->eventInfo)
            events.push_back({info.event, info.numValue != nullptr ? *info.numValue : -1});
    }
    return true;
}

// Polls until an event named `last` arrives (or a poll fails, or 30 s pass).
inline std::vector<SimEvent> simEventsUntil(const std::string& address, const std::string& key, int pid,
                                            const std::string& last)
{
    std::vector<SimEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!simPollEvents(address, key, pid, true, events))
            break;
        if (!events.empty() && events.back().name == last)
            break;
    }
    return events;
}

inline std::vector<std::string> simEventNames(const std::vector<SimEvent>& events)
{
    std::vector<std::string> names;
    for (const SimEvent& e : events)
        names.push_back(e.name);
    return names;
}

// Waits until the emulator refuses connections (true), or 20 s have passed.
inline bool simSeesRefusal(const std::string& address)
{
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (rawExchange(address, "", answer) == RawOutcome::Refused)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Waits until the emulator has logged `line` (true), or 30 s have passed:
// each step is logged as it happens, so the line is the step's own signal.
inline bool simLogShows(const EmulatorProcess& emu, const std::string& line)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (emu.log().find(line) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline std::string simFwVersion(const std::string& address, const std::string& key, int bay)
{
    SoapPtr soap = simClient(address, key);
    qzcv__getCvInfoResponse answer;
    if (soap_call_qzcv__getCvInfo(soap.get(), cvEndpointUrl(address).c_str(), "", bay, answer) != SOAP_OK ||
        answer.cvInfo == nullptr)
        return "none";
    return answer.cvInfo->fwVersion;
}

/*
 * Stamps events with the current time in whole seconds; a progress event also carries its
 * percentage as the numeric payload.
 */
#include "sim/EmuEvent.h"

#include <ctime>

EmuEvent makeEvent(const std::string& name)
{
    EmuEvent event;
    event.name = name;
    event.timeStamp = static_cast<int64_t>(std::time(nullptr));
    return event;
}

EmuEvent makeProgressEvent(const std::string& name, int percent)
{
    EmuEvent event = makeEvent(name);
    event.hasNumValue = true;
    event.numValue = percent;
    return event;
}

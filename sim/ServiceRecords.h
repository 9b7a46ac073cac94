// The service's records built from the emulator's controller model, in the
// SOAP context's memory (freed with the request).
#pragma once

#include "sim/EmuEvent.h"
#include "sim/Scenario.h"

#include "soapH.h"

#include <vector>

qzcv__cvInfo* makeCvInfo(struct soap* soap, const ControllerSpec& c, bool youAreHere);
qzcv__cvStatus* makeCvStatus(struct soap* soap, const ControllerSpec& c);
// The status of an empty bay: role CV_ABSENT.
qzcv__cvStatus* makeAbsentCvStatus(struct soap* soap, int bay);
qzcv__cvNetworkInfo* makeCvNetworkInfo(struct soap* soap, const ControllerSpec& c);
qzcv__syslog* makeSyslog(struct soap* soap, const ControllerSpec& c);
qzcv__eventInfoArray* makeEventInfoArray(struct soap* soap, const std::vector<EmuEvent>& events);

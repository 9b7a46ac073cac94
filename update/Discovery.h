// Discovery of the enclosure: login, the session's bay, each bay's controller
// and the rack name, into app.enclosure.
#pragma once

#include "update/Reporter.h"

class cvUpgrade;

// 0, or the status of the first failure, reported to out (the login failure
// only when reportLoginFailure is set).
int discoverEnclosure(cvUpgrade& app, cvReporter& out, bool reportLoginFailure);

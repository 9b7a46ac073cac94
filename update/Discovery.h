// Discovery of the enclosure: login, the session's bay, each bay's controller
// and the rack name, into context.enclosure.
#pragma once

#include "update/UpdateContext.h"

// 0, or the status of the first failure, reported to out (the login failure
// only when reportLoginFailure is set).
int discoverEnclosure(cvUpdateContext& context, cvReporter& out, bool reportLoginFailure);

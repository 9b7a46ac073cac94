#include "app/cvStatus.h"

namespace {

int mappedExitStatus(int status)
{
    switch (status) {
    case 0:
        return 0;
    case 5:
        return 162;
    case 8:
        return 161;
    case 150:
        return 160;
    case 216:
    case 292:
        return 80;
    case 1013:
        return 101;
    default:
        break;
    }
    if (status >= 1 && status <= 299)
        return 165;
    if (status >= 1001 && status <= 1999)
        return 166;
    if (status >= 4001 && status <= 4999)
        return status - 4000;
    return status;
}

} // namespace

int exitStatusFor(int status)
{
    const int exitStatus = mappedExitStatus(status);
    // The parent sees only the low 8 bits: a failure must never read as success.
    if (status != 0 && (exitStatus & 0xFF) == 0)
        return 165;
    return exitStatus;
}

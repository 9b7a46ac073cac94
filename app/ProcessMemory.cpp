/*
 * Clears the process's dumpable flag, so a crash leaves no core dump.
 */
#include "app/ProcessMemory.h"

#include <sys/prctl.h>

bool keepMemoryPrivate()
{
    return prctl(PR_SET_DUMPABLE, 0) == 0;
}

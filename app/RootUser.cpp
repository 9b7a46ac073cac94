/*
 * Compares the real user id, so set-user-ID root alone yields false.
 */
#include <unistd.h>

#include "app/Terminal.h"

bool isRootUser()
{
    return getuid() == 0;
}

#include <unistd.h>

#include "app/cvTerminal.h"

bool isRootUser()
{
    return getuid() == 0;
}

/*
 * Builds the command client from the settings once; while it exists, later calls return true and
 * ignore changed settings.
 */
#include <new>

#include "app/Application.h"

bool cvUpgrade::createCommandClient()
{
    if (client)
        return true;
    cvTlsOptions tls;
    tls.caFile = settings.caFile;
    tls.insecure = settings.insecure;
    try {
        client = std::make_unique<cvCommandClient>(settings.target, tls);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return client != nullptr;
}

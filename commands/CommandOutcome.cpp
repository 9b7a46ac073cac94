/*
 * Copies into the session values just the fields the command has set; an unset one keeps its
 * earlier value.
 */
#include "commands/CommandOutcome.h"

void cvCommandOutcome::applyTo(cvSessionValues& values) const
{
    // A status of 0 counts as set and replaces an earlier error.
    if (status)
        values.status = *status;
    if (errorText)
        values.errorText = *errorText;
    if (sessionKey)
        values.sessionKey = *sessionKey;
    if (bay)
        values.bay = *bay;
    if (subscribed)
        values.subscribed = *subscribed;
    if (subscriptionId)
        values.subscriptionId = *subscriptionId;
    if (connectionFailure)
        values.connectionFailure = *connectionFailure;
}

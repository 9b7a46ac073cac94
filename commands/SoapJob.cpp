/*
 * Runs a command into a local outcome and the job's own results, then publishes both in one step
 * on the worker's thread. Session values and caller's records stay untouched by this code until
 * then.
 */
#include "commands/SoapJob.h"

#include <utility>

#include "commands/CommandStatus.h"

void cvSoapJob::run(cvWorkerControl& control)
{
    cvCommandOutcome outcome;
    if (request.command == CMD_NONE)
        outcome.status = STATUS_INVALID_COMMAND;
    else
        performCommand(*this, control, outcome);
    control.publish([&] {
        // The session lock is released before deliver writes to the caller's records.
        session->update([&](cvSessionValues& values) { outcome.applyTo(values); });
        if (outcome.resultsReady)
            deliver();
    });
}

// The pointers are not checked: the factory that accepted a code must have set the matching
// destination.
void cvSoapJob::deliver()
{
    switch (request.command) {
    case CMD_GET_CV_INFO: {
        // The numeric version belongs to discovery, not to the answer.
        const int versionCode = destinations.info->fwVersionCode;
        *destinations.info = results.info;
        // The whole-record copy above overwrote it, so the saved value goes back.
        destinations.info->fwVersionCode = versionCode;
        break;
    }
    case CMD_GET_CV_STATUS:
        *destinations.status = results.status;
        break;
    case CMD_GET_CV_NETWORK_INFO:
        *destinations.network = results.network;
        break;
    case CMD_GET_CV_ID:
        *destinations.integer = results.integer;
        break;
    case CMD_GET_RACK_NAME:
    case CMD_GET_SYSLOG:
    case CMD_UPLOAD_FILE:
        *destinations.text = results.text;
        break;
    case CMD_GET_ALL_EVENTS:
        destinations.events->records = std::move(results.events);
        break;
    // Login, flash and the subscription commands have no destination; their effect travels in the
    // outcome.
    default:
        break;
    }
}

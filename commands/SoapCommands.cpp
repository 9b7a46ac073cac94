/*
 * Creates the command's SOAP context, then hands the job to its command family.
 */
#include "commands/SoapCommands.h"

void performCommand(cvSoapJob& job, cvWorkerControl& control, cvCommandOutcome& outcome)
{
    cvSoapContext context(job.inputs, control);
    if (context.soap() == nullptr) {
        outcome.status = STATUS_CONTEXT_UNAVAILABLE;
        return;
    }
    // Holds references, two of them to this call's parameters and one to the local context, so it
    // must not outlive the call.
    cvCommandRun run{job, context, control, outcome};
    switch (job.request.command) {
    case CMD_LOGIN:
        runLogin(run);
        break;
    case CMD_FLASH:
        runFlash(run);
        break;
    case CMD_UPLOAD_FILE:
        runUpload(run);
        break;
    case CMD_SUBSCRIBE:
    case CMD_UNSUBSCRIBE:
    case CMD_GET_ALL_EVENTS:
        runEventCommand(run);
        break;
    // Every code not listed above lands here; cvSoapJob::run has already turned CMD_NONE away.
    default:
        runInventoryCommand(run);
        break;
    }
}

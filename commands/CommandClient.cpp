/*
 * Runs controller commands on worker threads, with one slot per command code, so that different
 * commands can overlap while a second start of a running one is refused. A start method frees the
 * slot, launches the worker on the main session state and returns; the caller then polls isRunning
 * until it answers false and reads lastError. Refusals go into that same state as status codes.
 * Subscription, unsubscription and the event poll work on a second session state, refreshed from
 * the main one beforehand.
 */
#include "commands/CommandClient.h"

#include <array>

#include "commands/CommandStatus.h"
#include "commands/SessionState.h"
#include "commands/SoapThread.h"
#include "commands/TransportSetup.h"

namespace {

// Accepts 0 to 139. The test has to come before the cast to size_t, which would turn a code of -1
// into a huge index.
bool isSlotCode(int code)
{
    return code >= 0 && code < CV_COMMAND_SLOTS;
}

} // namespace

struct cvCommandClient::Impl {
    // Handed to the poll worker as its destination; declared before eventPoll so that it is
    // destroyed after it.
    cvEventList events;
    std::unique_ptr<cvSoapThread> eventPoll;
    std::array<std::unique_ptr<cvSoapThread>, CV_COMMAND_SLOTS> slots;
    // Null until the constructor body fills it, so setStatus must not be called earlier.
    std::shared_ptr<cvSessionState> main;
    std::shared_ptr<cvSessionState> event = std::make_shared<cvSessionState>();

    void setStatus(int status)
    {
        main->update([status](cvSessionValues& values) { values.status = status; });
    }

    // Free when the code's slot is empty or its worker has finished.
    bool prepareSlot(int code)
    {
        if (!isSlotCode(code)) {
            setStatus(STATUS_INVALID_COMMAND);
            return false;
        }
        std::unique_ptr<cvSoapThread>& slot = slots[static_cast<size_t>(code)];
        if (slot && slot->isRunning()) {
            setStatus(STATUS_ALREADY_RUNNING);
            return false;
        }
        // A finished worker that isRunning was not asked about can still sit here; it is destroyed
        // before its successor is built.
        slot.reset();
        return true;
    }

    // Expects prepareSlot to have passed for the same code: the index is not checked again, and a
    // worker still in the slot would be replaced.
    bool launch(std::unique_ptr<cvSoapThread> worker)
    {
        std::unique_ptr<cvSoapThread>& slot = slots[static_cast<size_t>(worker->command())];
        slot = std::move(worker);
        if (slot->start() == 1)
            return true;
        // A thread that could not be created must not leave a slot behind
        // that counts as busy.
        slot.reset();
        setStatus(STATUS_NO_WORKER);
        return false;
    }

    // Subscription and unsubscription: a worker in no slot, waited for.
    void runOnEventSession(int code)
    {
        event->copyFrom(*main);
        std::unique_ptr<cvSoapThread> worker = cvSoapThread::forCommand(code, event);
        if (worker->start() == 1)
            worker->waitUntilDone();
        // Just the subscription pair goes back to the main session. The status and error text of
        // this exchange stay in the event session, so lastError does not report them.
        const cvSessionValues outcome = event->snapshot();
        main->update([&outcome](cvSessionValues& values) {
            values.subscribed = outcome.subscribed;
            values.subscriptionId = outcome.subscriptionId;
        });
    }
};

cvCommandClient::cvCommandClient(const std::string& address, const cvTlsOptions& tls) : impl_(std::make_unique<Impl>())
{
    prepareTransport();
    cvSessionValues initial;
    initial.address = address;
    initial.tls = tls;
    impl_->main = std::make_shared<cvSessionState>(initial);
}

cvCommandClient::~cvCommandClient()
{
    // Worker objects go first, while the event list and the sessions they were given still exist.
    impl_->eventPoll.reset();
    for (std::unique_ptr<cvSoapThread>& slot : impl_->slots)
        slot.reset();
}

bool cvCommandClient::startLogin(const std::string& userName, const std::string& password)
{
    // The && keeps the worker from being built when the slot is refused. A false return leaves its
    // reason for lastError, for example 1002 while an earlier login still runs. The other start
    // methods follow the same pattern.
    return impl_->prepareSlot(CMD_LOGIN) &&
           impl_->launch(cvSoapThread::forLogin(CMD_LOGIN, userName, password, impl_->main));
}

bool cvCommandClient::startGetCvId(int& bay)
{
    return impl_->prepareSlot(CMD_GET_CV_ID) &&
           impl_->launch(cvSoapThread::forInteger(CMD_GET_CV_ID, bay, impl_->main));
}

bool cvCommandClient::startGetCvInfo(ControllerInfoEntry& info)
{
    return impl_->prepareSlot(CMD_GET_CV_INFO) &&
           impl_->launch(cvSoapThread::forRecord(CMD_GET_CV_INFO, info, impl_->main));
}

bool cvCommandClient::startGetCvStatus(ControllerStatusEntry& status)
{
    return impl_->prepareSlot(CMD_GET_CV_STATUS) &&
           impl_->launch(cvSoapThread::forRecord(CMD_GET_CV_STATUS, status, impl_->main));
}

bool cvCommandClient::startGetCvNetworkInfo(ControllerNetworkEntry& network)
{
    return impl_->prepareSlot(CMD_GET_CV_NETWORK_INFO) &&
           impl_->launch(cvSoapThread::forRecord(CMD_GET_CV_NETWORK_INFO, network, impl_->main));
}

bool cvCommandClient::startGetRackName(std::string& rackName)
{
    return impl_->prepareSlot(CMD_GET_RACK_NAME) &&
           impl_->launch(cvSoapThread::forText(CMD_GET_RACK_NAME, rackName, impl_->main));
}

bool cvCommandClient::startGetSyslog(std::string& syslog, int maxSize)
{
    return impl_->prepareSlot(CMD_GET_SYSLOG) &&
           impl_->launch(cvSoapThread::forSyslog(CMD_GET_SYSLOG, syslog, maxSize, impl_->main));
}

bool cvCommandClient::startUpload(const cvUploadImage& image, int fileType, std::string& fileToken)
{
    return impl_->prepareSlot(CMD_UPLOAD_FILE) &&
           impl_->launch(cvSoapThread::forUpload(CMD_UPLOAD_FILE, image, fileType, fileToken, impl_->main));
}

bool cvCommandClient::startFlash(const std::string& fileToken, bool enhanced)
{
    return impl_->prepareSlot(CMD_FLASH) &&
           impl_->launch(cvSoapThread::forFlash(CMD_FLASH, fileToken, enhanced, impl_->main));
}

// The first false after a command has finished also frees its slot. Asking again finds the slot
// empty and writes 1000 over the command's own status, so lastError must be read before another
// call with that code.
bool cvCommandClient::isRunning(int code)
{
    if (!isSlotCode(code)) {
        impl_->setStatus(STATUS_INVALID_COMMAND);
        return false;
    }
    std::unique_ptr<cvSoapThread>& slot = impl_->slots[static_cast<size_t>(code)];
    if (!slot) {
        impl_->setStatus(STATUS_NO_WORKER);
        return false;
    }
    if (slot->isRunning())
        return true;
    slot.reset();
    return false;
}

bool cvCommandClient::lastError(std::string& text, int& code) const
{
    // A single snapshot, so that text and code belong to the same moment.
    const cvSessionValues values = impl_->main->snapshot();
    if (values.status > 0) {
        text = values.errorText;
        code = values.status;
        return true;
    }
    text.clear();
    code = 0;
    return false;
}

bool cvCommandClient::lastConnectionFailure(cvConnectionFailure& failure) const
{
    // Both status and stage are tested because setStatus changes the status alone: a failure
    // recorded earlier can still be there under a later 1002. On false the caller's record is left
    // untouched.
    const cvSessionValues values = impl_->main->snapshot();
    if ((values.status != STATUS_UNREACHABLE && values.status != STATUS_IDENTITY_UNVERIFIED) ||
        values.connectionFailure.stage == cvConnectionFailure::Stage::None)
        return false;
    failure = values.connectionFailure;
    failure.caFile = values.tls.caFile;
    return true;
}

bool cvCommandClient::uploadProgress(cvUploadProgress& progress) const
{
    // Three separate reads, not one snapshot, so the figures can stem from slightly different
    // moments.
    progress.percentage = impl_->main->uploadPercentage();
    progress.bytesPerSecond = impl_->main->uploadBytesPerSecond();
    progress.stalledSeconds = impl_->main->uploadStalledSeconds();
    return true;
}

bool cvCommandClient::subscribe()
{
    if (impl_->main->snapshot().subscribed) {
        impl_->event->copyFrom(*impl_->main);
        return true;
    }
    impl_->runOnEventSession(CMD_SUBSCRIBE);
    return true;
}

bool cvCommandClient::unsubscribe()
{
    if (!impl_->main->snapshot().subscribed) {
        impl_->event->copyFrom(*impl_->main);
        return false;
    }
    impl_->runOnEventSession(CMD_UNSUBSCRIBE);
    return true;
}

// Meant to be called repeatedly: false without a subscription, when a poll is started and while it
// runs, then true once for a finished poll. The call after that starts a new poll into the same
// list, so eventList has to be read before it.
bool cvCommandClient::pollEvents()
{
    if (!impl_->eventPoll) {
        if (impl_->main->snapshot().subscribed) {
            impl_->event->copyFrom(*impl_->main);
            impl_->eventPoll = cvSoapThread::forEvents(CMD_GET_ALL_EVENTS, impl_->events, impl_->event);
            impl_->eventPoll->start();
        }
        return false;
    }
    if (impl_->eventPoll->isRunning())
        return false;
    impl_->eventPoll.reset();
    return true;
}

void cvCommandClient::stopEventPoll()
{
    impl_->eventPoll.reset();
}

const cvEventList& cvCommandClient::eventList() const
{
    return impl_->events;
}

void cvCommandClient::reset()
{
    // The poll is stopped before the list it was given is cleared. Address, TLS options and
    // subscription survive the reset, and the command slots are not touched.
    stopEventPoll();
    impl_->events.records.clear();
    impl_->main->update([](cvSessionValues& values) {
        values.sessionKey.clear();
        values.timeout = cvSessionValues().timeout;
        values.bay = cvSessionValues().bay;
        values.errorText.clear();
        values.status = 0;
        values.connectionFailure = cvConnectionFailure();
    });
    impl_->main->setUploadFigures(0, 0);
}

bool cvCommandClient::setTimeout(int seconds)
{
    // Stored as given, without a range check, until reset puts the default back.
    impl_->main->update([seconds](cvSessionValues& values) { values.timeout = seconds; });
    return true;
}

bool cvCommandClient::setBay(int bay)
{
    impl_->main->update([bay](cvSessionValues& values) { values.bay = bay; });
    return true;
}

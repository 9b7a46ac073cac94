/*
 * Builds workers whose command, inputs and result addresses live in a shared cvSoapJob. Each
 * public factory checks the code against its shape, fills the request and passes the session on;
 * start() in the base later calls work() for the closure. The job is shared between this object
 * and that closure, so deleting the worker does not free it under a running thread.
 */
#include "commands/SoapThread.h"

#include "commands/SoapJob.h"

// The session must not be null: it is used at once, and its upload figures are reset even when the
// code does not fit.
cvSoapThread::cvSoapThread(int code, bool fits, Session session) : job_(std::make_shared<cvSoapJob>())
{
    job_->request.command = fits ? code : CMD_NONE;
    job_->session = std::move(session);
    // A new command starts with fresh upload figures.
    job_->session->setUploadFigures(0, 0);
}

// Drops this object's reference to the job; the base destructor then cancels the thread.
cvSoapThread::~cvSoapThread() = default;

int cvSoapThread::command() const
{
    return job_->request.command;
}

cvThread::Work cvSoapThread::work()
{
    // Taken at start, on the owner's thread: session changes made between construction and start
    // still count, later ones do not reach this command's inputs.
    job_->inputs = job_->session->snapshot();
    std::shared_ptr<cvSoapJob> job = job_;
    // Captures the job and not this object, which may be gone while the thread runs.
    return [job](cvWorkerControl& control) { job->run(control); };
}

std::unique_ptr<cvSoapThread> cvSoapThread::create(int code, bool fits, Session session)
{
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<cvSoapThread>(new cvSoapThread(code, fits, std::move(session)));
}

// The slot names the destination member to fill, and T ties its type to the caller's object. The
// address is stored even when the code does not fit; deliver then ignores it. The caller's object
// must stay alive for as long as the job may still deliver.
template <typename T>
std::unique_ptr<cvSoapThread> cvSoapThread::withDestination(int code, int expected, T* cvSoapDestinations::*slot,
                                                            T& destination, Session session)
{
    std::unique_ptr<cvSoapThread> worker = create(code, code == expected, std::move(session));
    worker->job_->destinations.*slot = &destination;
    return worker;
}

std::unique_ptr<cvSoapThread> cvSoapThread::forText(int code, std::string& text, Session session)
{
    return withDestination(code, CMD_GET_RACK_NAME, &cvSoapDestinations::text, text, std::move(session));
}

// The record's type selects the overload and with it the one code accepted: CMD_GET_CV_STATUS with
// a ControllerInfoEntry yields a CMD_NONE worker.
std::unique_ptr<cvSoapThread> cvSoapThread::forRecord(int code, ControllerInfoEntry& info, Session session)
{
    return withDestination(code, CMD_GET_CV_INFO, &cvSoapDestinations::info, info, std::move(session));
}

std::unique_ptr<cvSoapThread> cvSoapThread::forRecord(int code, ControllerStatusEntry& status, Session session)
{
    return withDestination(code, CMD_GET_CV_STATUS, &cvSoapDestinations::status, status, std::move(session));
}

std::unique_ptr<cvSoapThread> cvSoapThread::forRecord(int code, ControllerNetworkEntry& network, Session session)
{
    return withDestination(code, CMD_GET_CV_NETWORK_INFO, &cvSoapDestinations::network, network, std::move(session));
}

std::unique_ptr<cvSoapThread> cvSoapThread::forInteger(int code, int& integer, Session session)
{
    return withDestination(code, CMD_GET_CV_ID, &cvSoapDestinations::integer, integer, std::move(session));
}

std::unique_ptr<cvSoapThread> cvSoapThread::forEvents(int code, cvEventList& events, Session session)
{
    return withDestination(code, CMD_GET_ALL_EVENTS, &cvSoapDestinations::events, events, std::move(session));
}

std::unique_ptr<cvSoapThread> cvSoapThread::forUpload(int code, const cvUploadImage& image, int fileType,
                                                      std::string& fileToken, Session session)
{
    // The text slot receives the file token that the controller answers with, the one a later
    // flash takes as input.
    std::unique_ptr<cvSoapThread> worker =
        withDestination(code, CMD_UPLOAD_FILE, &cvSoapDestinations::text, fileToken, std::move(session));
    worker->job_->request.image = image;
    worker->job_->request.fileType = fileType;
    return worker;
}

std::unique_ptr<cvSoapThread> cvSoapThread::forSyslog(int code, std::string& syslog, int maxSize, Session session)
{
    // Shares the text slot with the rack name but has its own factory, because forText would
    // refuse this code and has no size limit to pass.
    std::unique_ptr<cvSoapThread> worker =
        withDestination(code, CMD_GET_SYSLOG, &cvSoapDestinations::text, syslog, std::move(session));
    worker->job_->request.maxSize = maxSize;
    return worker;
}

std::unique_ptr<cvSoapThread> cvSoapThread::forFlash(int code, const std::string& fileToken, bool enhanced,
                                                     Session session)
{
    // No destination: the token is an input here, copied into the job, so the caller's string may
    // go away.
    std::unique_ptr<cvSoapThread> worker = create(code, code == CMD_FLASH, std::move(session));
    worker->job_->request.fileToken = fileToken;
    worker->job_->request.enhanced = enhanced;
    return worker;
}

std::unique_ptr<cvSoapThread> cvSoapThread::forLogin(int code, const std::string& userName, const std::string& password,
                                                     Session session)
{
    // The new key reaches the caller through the session state, not through a destination.
    std::unique_ptr<cvSoapThread> worker = create(code, code == CMD_LOGIN, std::move(session));
    worker->job_->request.userName = userName;
    worker->job_->request.password = password;
    return worker;
}

std::unique_ptr<cvSoapThread> cvSoapThread::forCommand(int code, Session session)
{
    return create(code, code == CMD_SUBSCRIBE || code == CMD_UNSUBSCRIBE, std::move(session));
}

#include "commands/SoapContext.h"

#include "protocol/ClientContext.h"
#include "protocol/Endpoint.h"
#include "protocol/InjectedFault.h"
#include "protocol/Tls.h"

namespace {

// The connected socket is registered with the worker's token, so that a
// cancellation can shut it down under a blocked send or receive.
SOAP_SOCKET openTracked(struct soap* soap, const char* endpoint, const char* host, int port)
{
    cvContextData& data = contextData(soap);
    // The test seam: never armed in the program (protocol/InjectedFault.h).
    if (cvInjectedFaultStrikes(soap, data.operation))
        return SOAP_INVALID_SOCKET;
    const SOAP_SOCKET socket = data.openSocket(soap, endpoint, host, port);
    if (soap_valid_socket(socket))
        data.control->attachSocket(socket);
    return socket;
}

int closeTracked(struct soap* soap, SOAP_SOCKET socket)
{
    cvContextData& data = contextData(soap);
    data.control->detachSocket();
    return data.closeSocket(soap, socket);
}

// No answer of the controller carries an attachment. The runtime would save
// one under a name the peer chooses, or keep it whole in memory: refuse it,
// which fails the exchange like a broken answer.
void* refuseDimeAttachment(struct soap* soap, const char*, const char*, const char*)
{
    soap->error = SOAP_DIME_ERROR;
    return nullptr;
}

void* refuseMimeAttachment(struct soap* soap, void*, const char*, const char*, const char*, enum soap_mime_encoding)
{
    soap->error = SOAP_MIME_ERROR;
    return nullptr;
}

} // namespace

cvContextData& contextData(struct soap* soap)
{
    return *static_cast<cvContextData*>(soap->user);
}

cvSoapContext::cvSoapContext(const cvSessionValues& inputs, cvWorkerControl& control)
    : soap_(cvNewClientContext(inputs.timeout)), endpoint_(cvEndpointUrl(inputs.address))
{
    if (soap_ == nullptr)
        return;
    data_.control = &control;
    data_.openSocket = soap_->fopen;
    data_.closeSocket = soap_->fclosesocket;
    soap_->user = &data_;
    soap_->fopen = openTracked;
    soap_->fclosesocket = closeTracked;
    // The runtime would pin the send buffer to its own 64 KiB; the kernel's
    // autotuning keeps a long upload from waking the thread for every few
    // records while the controller is slower than the client.
    soap_->sndbuf = 0;
    soap_->fdimewriteopen = refuseDimeAttachment;
    soap_->fmimewriteopen = refuseMimeAttachment;
}

cvSoapContext::~cvSoapContext()
{
    cvFreeContext(soap_);
}

bool cvSoapContext::tlsReady(const cvSessionValues& inputs)
{
    if (tls_ == TLS_PENDING)
        tls_ = cvSetupClientTls(soap_, inputs.tls, inputs.address) == SOAP_OK ? TLS_READY : TLS_FAILED;
    return tls_ == TLS_READY;
}

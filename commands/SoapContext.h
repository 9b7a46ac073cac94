// The SOAP client context of one command: created with the settings every
// controller exchange uses, watched by the worker's cancellation token, and
// released with the object. Nothing of it outlives the command but the TLS
// context, which the requests of the process share.
#pragma once

#include <string>

#include "commands/SessionState.h"
#include "commands/WorkerControl.h"
#include "stdsoap2.h"

struct cvUploadMeter;

// What the context's callbacks reach through its user data.
struct cvContextData {
    cvWorkerControl* control = nullptr;
    cvUploadMeter* upload = nullptr; // set only while an upload runs
    const char* operation = nullptr; // of the exchange about to be sent, for the fault seam
    SOAP_SOCKET (*openSocket)(struct soap*, const char*, const char*, int) = nullptr;
    int (*closeSocket)(struct soap*, SOAP_SOCKET) = nullptr;
};

class cvSoapContext {
public:
    cvSoapContext(const cvSessionValues& inputs, cvWorkerControl& control);
    ~cvSoapContext();
    cvSoapContext(const cvSoapContext&) = delete;
    cvSoapContext& operator=(const cvSoapContext&) = delete;

    // Null when the runtime could not create a context.
    struct soap* soap() const { return soap_; }
    const char* endpoint() const { return endpoint_.c_str(); }
    cvContextData& data() { return data_; }
    // Sets up TLS for the session's address before the first request; false
    // when that failed, with the failure recorded in the context.
    bool tlsReady(const cvSessionValues& inputs);

private:
    struct soap* soap_ = nullptr;
    std::string endpoint_;
    cvContextData data_;
    enum { TLS_PENDING, TLS_READY, TLS_FAILED } tls_ = TLS_PENDING;
};

cvContextData& contextData(struct soap* soap);

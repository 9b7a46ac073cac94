#include "sim/Connection.h"

#include "soapH.h"

#include <poll.h>
#include <unistd.h>

#include <thread>

namespace {

size_t recordingRecv(struct soap* soap, char* buffer, size_t size)
{
    Connection& c = connectionOf(soap);
    const size_t n = c.transportRecv(soap, buffer, size);
    c.record.append(buffer, n);
    return n;
}

// Every answer begins here, so the request it answers is complete: its
// record gets its final name before the client can read the answer.
int recordedResponse(struct soap* soap, int status, ULONG64 count)
{
    Connection& c = connectionOf(soap);
    c.record.finish(c.operation);
    return c.httpResponse(soap, status, count);
}

// An upload (a DIME message) carries the image, which streams to a file that
// holds no more than maxUploadBytes: the whole-message bound is lifted for it,
// before its body is read. Its envelope keeps the other decode limits.
int parseHeader(struct soap* soap, const char* key, const char* value)
{
    Connection& c = connectionOf(soap);
    if (soap_tag_cmp(key, "Content-Type") == 0 && soap_tag_cmp(value, "application/dime*") == 0)
        soap->recv_maxlength = 0;
    return c.headerParser(soap, key, value);
}

void* dimeWriteOpen(struct soap* soap, const char*, const char*, const char*)
{
    Connection& c = connectionOf(soap);
    c.upload = c.state.uploads.begin(c.state.scenario.maxUploadBytes);
    if (!c.upload)
        soap->error = SOAP_EOF;
    c.uploadStarted = std::chrono::steady_clock::now();
    return c.upload.get();
}

// A slow link: the attachment is taken no faster than the scenario's rate, so
// the client's buffers fill and its sends wait as they would on such a link.
void throttle(const Connection& c, uint64_t received)
{
    const int rate = c.state.scenario.timing.uploadBytesPerSecond;
    if (rate > 0)
        std::this_thread::sleep_until(c.uploadStarted + std::chrono::microseconds(received * 1000000 / rate));
}

int dimeWrite(struct soap* soap, void* handle, const char* data, size_t size)
{
    auto* upload = static_cast<UploadWriter*>(handle);
    upload->write(data, size);
    throttle(connectionOf(soap), upload->total());
    return SOAP_OK;
}

void dimeWriteClose(struct soap*, void* handle)
{
    static_cast<UploadWriter*>(handle)->finish();
}

int closeSocket(struct soap* soap, SOAP_SOCKET socket)
{
    Connection& c = connectionOf(soap);
    if (c.closing)
        c.closing(socket);
    return close(socket);
}

} // namespace

Connection& connectionOf(struct soap* soap)
{
    return *static_cast<Connection*>(soap->user);
}

void attachConnection(Connection& connection)
{
    struct soap* soap = connection.soap;
    soap->user = &connection;
    connection.transportRecv = soap->frecv;
    soap->frecv = recordingRecv;
    connection.httpResponse = soap->fresponse;
    soap->fresponse = recordedResponse;
    connection.headerParser = soap->fparsehdr;
    soap->fparsehdr = parseHeader;
    soap->fdimewriteopen = dimeWriteOpen;
    soap->fdimewrite = dimeWrite;
    soap->fdimewriteclose = dimeWriteClose;
    soap->fclosesocket = closeSocket;
}

void serveConnection(Connection& connection, bool accepted)
{
    struct soap* soap = connection.soap;
    if (accepted)
        soap_serve(soap);
    if (connection.flashAnswered != 0)
        connection.state.flash.answered(connection.flashAnswered);
    connection.record.finish(connection.operation);
    soap_force_closesock(soap);
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}

bool clientGone(struct soap* soap)
{
    // Nothing more is expected from the client once its request is read, so
    // any readiness (data, end of file, hang-up) means it has left.
    pollfd p = {soap->socket, POLLIN | POLLRDHUP, 0};
    return poll(&p, 1, 0) != 0;
}

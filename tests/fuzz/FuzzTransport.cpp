/*
 * Points a SOAP context's transport callbacks at functions that read from one file-wide input and
 * discard what is sent. Each feed replaces that input and rewinds it, so a context fed earlier
 * would read the newer bytes. The bytes are borrowed, so they must outlive the exchange.
 */
#include "FuzzTransport.h"

#include <algorithm>
#include <cstring>

#include "stdsoap2.h"

namespace {

struct Input {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t offset = 0;
};

Input current;

size_t receive(struct soap*, char* buffer, size_t length)
{
    // Once the input is used up this is 0, which gSOAP takes as end of stream.
    const size_t count = std::min(length, current.size - current.offset);
    std::memcpy(buffer, current.data + current.offset, count);
    current.offset += count;
    return count;
}

int send(struct soap*, const char*, size_t)
{
    return SOAP_OK;
}

SOAP_SOCKET open(struct soap*, const char*, const char*, int)
{
    // Any valid socket number: every use of it goes through the callbacks.
    return 1;
}

int close(struct soap* soap)
{
    soap->socket = SOAP_INVALID_SOCKET;
    return SOAP_OK;
}

} // namespace

void feedFromInput(struct soap* soap, const uint8_t* data, size_t size)
{
    current = Input{data, size, 0};
    soap->frecv = receive;
    soap->fsend = send;
}

void connectToInput(struct soap* soap, const uint8_t* data, size_t size)
{
    feedFromInput(soap, data, size);
    soap->fopen = open;
    soap->fclose = close;
}

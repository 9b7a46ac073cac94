// A SOAP context whose peer is the fuzz input: what the peer sends is read
// from the input, what the context sends is dropped. The fuzz targets run one
// input at a time on one thread, so one input is current at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct soap;

// The context reads `data`, then sees the end of the stream.
void feedFromInput(struct soap* soap, const uint8_t* data, size_t size);

// As feedFromInput, and a client's connect opens no socket.
void connectToInput(struct soap* soap, const uint8_t* data, size_t size);

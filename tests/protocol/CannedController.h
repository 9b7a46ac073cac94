// A client context, configured like a controller command's, whose transport
// is replaced: the request goes into a string and the answer comes from one.
// It exercises the generated client calls end to end (HTTP framing, envelope,
// decoding, fault handling) without a network.
#pragma once

#include <string>

struct soap;

// An endpoint for the canned transport; the host is never resolved.
constexpr const char* CANNED_ENDPOINT = "http://controller/qzcv";

// The ten namespace declarations the answers use, SOAP 1.2 or SOAP 1.1.
std::string soap12Envelope(const std::string& body);
std::string soap11Envelope(const std::string& body);

// A controller's answer to getRackName, rack "R1".
inline const std::string RACK_ANSWER =
    soap12Envelope("<qzcv:getRackNameResponse><qzcv:rackName>R1</qzcv:rackName></qzcv:getRackNameResponse>");

class CannedController {
public:
    // answerBody: the body of the HTTP answer; httpStatus goes into its status
    // line; extraHeaders ("Name: value\r\n" each) join its head.
    explicit CannedController(std::string answerBody, int httpStatus = 200, const std::string& extraHeaders = "");
    ~CannedController();
    CannedController(const CannedController&) = delete;
    CannedController& operator=(const CannedController&) = delete;

    struct soap* soap() const { return soap_; }
    // Everything the client sent: HTTP header and (chunked) body.
    const std::string& request() const { return request_; }
    // The request's XML with the chunk sizes removed.
    std::string requestXml() const;

private:
    static int open(struct soap* soap, const char* endpoint, const char* host, int port);
    static int send(struct soap* soap, const char* data, size_t length);
    static size_t receive(struct soap* soap, char* buffer, size_t length);
    static int close(struct soap* soap);

    struct soap* soap_;
    std::string answer_;
    size_t answerOffset_ = 0;
    std::string request_;
};

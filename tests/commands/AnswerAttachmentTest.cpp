// An answer that carries an attachment is refused: the exchange fails and no
// file is written, whatever name the peer puts into the attachment.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "CommandTestSupport.h"
#include "commands/SoapContext.h"
#include "soapH.h"

namespace {

// Both tests send this same envelope. It decodes when it comes alone, so the refusal in the second
// test is due to the attachment.
const char ENVELOPE[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:qzcv=\"qzcv.xsd\">"
    "<SOAP-ENV:Body><qzcv:getRackNameResponse><qzcv:rackName>Rack-A</qzcv:rackName>"
    "</qzcv:getRackNameResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";

// DIME fields are filled up with zero bytes to a multiple of four. A field of 5 bytes gets 3; for
// 8 bytes the outer modulo turns 4 into 0, so nothing is added.
std::string padded(const std::string& field)
{
    return field + std::string((4 - field.size() % 4) % 4, '\0');
}

// Fills the bytes from the last to the first: 258 in two bytes becomes 01 02. Higher bits that do
// not fit are dropped.
std::string bigEndian(uint64_t value, int bytes)
{
    std::string out(static_cast<size_t>(bytes), '\0');
    for (int index = bytes - 1; index >= 0; --index, value >>= 8)
        out[static_cast<size_t>(index)] = static_cast<char>(value & 0xFF);
    return out;
}

// Builds one DIME record. The first byte holds version 1 in its upper five bits (0x08) and the
// flags in the lower three. The four lengths count the fields without their padding, and the
// fields follow in the order of the lengths.
std::string dimeRecord(unsigned char flags, unsigned char typeFormat, const std::string& options, const std::string& id,
                       const std::string& type, const std::string& data)
{
    std::string record;
    record += static_cast<char>(0x08 | flags);
    record += static_cast<char>(typeFormat);
    record +=
        bigEndian(options.size(), 2) + bigEndian(id.size(), 2) + bigEndian(type.size(), 2) + bigEndian(data.size(), 4);
    return record + padded(options) + padded(id) + padded(type) + padded(data);
}

std::string httpAnswer(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/dime\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Decodes a canned answer through a command's context, as a worker would.
int decode(const std::string& answerBytes, std::string& rackName)
{
    cvWorkerControl control;
    cvSessionValues inputs;
    inputs.address = "127.0.0.64";
    cvSoapContext context(inputs, control);
    std::istringstream in(answerBytes);
    // With an input stream set, gSOAP reads the answer from it and not from a socket, so no peer
    // is needed.
    context.soap()->is = &in;
    qzcv__getRackNameResponse answer;
    const int result = soap_recv_qzcv__getRackName(context.soap(), answer);
    // Copied on failure too, so callers have to look at the result first.
    rackName = answer.rackName;
    return result;
}

const unsigned char MESSAGE_BEGIN = 0x04, MESSAGE_END = 0x02, TYPE_MEDIA = 0x10, TYPE_URI = 0x20;
const std::string ENVELOPE_TYPE = "http://www.w3.org/2003/05/soap-envelope";

TEST(AnswerAttachment, PlainDimeAnswerDecodes)
{
    std::string rackName;
    // A message of one record is its first and its last at once, hence both flags.
    const std::string body = dimeRecord(MESSAGE_BEGIN | MESSAGE_END, TYPE_URI, "", "cid:id0", ENVELOPE_TYPE, ENVELOPE);
    EXPECT_EQ(decode(httpAnswer(body), rackName), SOAP_OK);
    EXPECT_EQ(rackName, "Rack-A");
}

TEST(AnswerAttachment, AttachmentIsRefusedAndNothingIsWritten)
{
    TemporaryDirectory dir;
    const std::string target = dir.path() + "/planted.bin";
    // One DIME option: type 0, the length of the path, then the path itself, each number in two
    // bytes.
    const std::string option = bigEndian(0, 2) + bigEndian(target.size(), 2) + target;
    const std::string body =
        dimeRecord(MESSAGE_BEGIN, TYPE_URI, "", "cid:id0", ENVELOPE_TYPE, ENVELOPE) +
        dimeRecord(MESSAGE_END, TYPE_MEDIA, option, "cid:id1", "application/octet-stream", "not firmware");
    std::string rackName;
    EXPECT_NE(decode(httpAnswer(body), rackName), SOAP_OK);
    struct stat status;
    EXPECT_NE(stat(target.c_str(), &status), 0);
    // The stat above looks for the one name that was sent; an empty directory also rules out a
    // file under another name.
    EXPECT_TRUE(dir.entries().empty());
}

} // namespace

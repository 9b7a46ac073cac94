// What a failed exchange left in the SOAP context, in the five cases that the
// command layer turns into statuses.
#pragma once

#include <string>

struct soap;

enum class cvFaultCase {
    NoFaultInformation, // the exchange broke off (time-out, early end of input)
    NoDetail,           // a fault without a SOAP 1.2 detail element
    ControllerFault,    // the detail holds "qzcv:faultInfo"
    UnknownDetail,      // the detail holds only other content (the runtime's own connect and TLS failures)
    EmptyDetail,        // the detail holds nothing
};

struct cvFault {
    cvFaultCase kind = cvFaultCase::NoFaultInformation;
    int errorCode = 0;         // ControllerFault: "errorCode" as a decimal integer (cvDecimalToInt)
    std::string errorText;     // ControllerFault: "errorText"
    std::string detailContent; // UnknownDetail: the detail's content as received
};

// Classifies the fault as received. Call it right after the failed call and
// before anything that asks the runtime for the fault detail (soap_print_fault,
// soap_fault_detail), which creates an empty detail when there is none.
cvFault cvClassifyFault(const struct soap* soap);

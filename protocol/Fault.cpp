/*
 * Sorts the fault a failed call left behind into one of five cases by testing from the outside in,
 * and only reads the context.
 */
#include "protocol/Fault.h"

#include "protocol/Decimal.h"
#include "soapH.h"

cvFault cvClassifyFault(const struct soap* soap)
{
    cvFault fault;
    if (soap->fault == nullptr) {
        fault.kind = cvFaultCase::NoFaultInformation;
        return fault;
    }
    const SOAP_ENV__Detail* detail = soap->fault->SOAP_ENV__Detail;
    if (detail == nullptr) {
        fault.kind = cvFaultCase::NoDetail;
    } else if (detail->qzcv__faultInfo != nullptr) {
        // The fault info wins even when other content stands beside it; a detail whose other
        // content is an empty string counts as EmptyDetail.
        fault.kind = cvFaultCase::ControllerFault;
        fault.errorCode = cvDecimalToInt(detail->qzcv__faultInfo->errorCode);
        fault.errorText = detail->qzcv__faultInfo->errorText;
    } else if (detail->__any != nullptr && *detail->__any != '\0') {
        fault.kind = cvFaultCase::UnknownDetail;
        fault.detailContent = detail->__any;
    } else {
        fault.kind = cvFaultCase::EmptyDetail;
    }
    return fault;
}

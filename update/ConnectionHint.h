// What to tell the operator after a connection to the controller failed
// (1013) or its certificate was not trusted (1017), from what the transport
// recorded of the failure.
#pragma once

#include <string>

#include "protocol/ConnectionFailure.h"

// For 1013 where the connection went and why it failed; for 1017 the CA
// file the certificate was checked against, the names it is issued for and
// the pin that would trust its key (only the names when the reported text is
// the pin of a key that matched none of the given ones: the report itself
// names that pin). Lines separated by "\n"; empty when there is nothing to say.
std::string connectionHint(int code, const std::string& reportedText, const cvConnectionFailure& failure);

// Turns a failed exchange into the command's status.
#pragma once

#include "commands/CommandOutcome.h"
#include "commands/CommandStatus.h"

struct soap;

// From the fault as received: a CA file that cannot be used 1018 with its path
// and the reason as text; a rejected controller certificate 1017 with
// OpenSSL's reason as text; no fault information 1015; a fault without detail
// 1014 with the session key dropped; the controller's fault element its code
// and text when the code is one of its own (1-999), else 1019 with the text
// followed by the code, which must not pass for a status of the client;
// other detail content (failed connection or TLS set-up) 1013; an
// empty detail 1007. For 1013 and 1017 the outcome also carries what the
// transport knew of the failure (protocol/ConnectionFailure.h); every other
// failure clears it.
void mapFailure(struct soap* soap, cvCommandOutcome& outcome);

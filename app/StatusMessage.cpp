/*
 * Turns a status code into the sentence shown for it, through one switch that keeps no state. The
 * text argument counts only for 1010, 1017, 1018 and codes without a case of their own; for the
 * others it is dropped. Callers with no detail to add, such as the interruption report, pass an
 * empty text.
 */
#include "app/cvStatus.h"
#include "app/cvTexts.h"
#include "protocol/PublicKeyPin.h"

std::string statusMessage(int code, const std::string& text)
{
    switch (code) {
    // These codes give an empty message even when text holds something, unlike a code that is not
    // listed.
    case 0:
    case 1006:
    case 4021:
        return "";
    case 1000:
    case 1001:
        return cvText::EVENTS_CONNECTION_FAILED;
    case 1002:
        return "Only one connection is allowed.";
    case 1003:
        return "Corvanel event process manually terminated.";
    case 1004:
        return "Client sent invalid command request.";
    case 1005:
        return "Corvanel command failed";
    case 1007:
        return "Corvanel Event connection failed.";
    case 1008:
        return "Client cannot initialize Corvanel request.";
    case 1009:
        return "Invalid Port Number provided in target information.";
    // The detail comes last, so with an empty text the message ends after the colon.
    case 1010:
        return "Client cannot access firmware file:  " + text;
    case 1011:
        return "Firmware file became corrupted during transfer to CV.";
    case 1012:
        return "Client cannot subscribe to Corvanel events.";
    case 1013:
        return "Client cannot connect with the Corvanel.  Verify the target address is correct and can be "
               "accessed from your system.";
    case 1014:
        return "Client has not login to the CV or CV rebooted unexpectedly.";
    case 1015:
        return "Connection with Corvanel ended unexpectedly. Verify the target device can be accessed and it is "
               "working properly.";
    case 1016:
        return "Client failed to initialize shared event information correctly.";
    case 1017:
        // A pin in text appears twice in the message: as the key that was presented, and as the
        // value to give to -pinnedpubkey.
        if (cvIsPin(text)) // the key the controller presented matched no pin
            return "Client cannot verify the identity of the Corvanel: its public key " + text +
                   " matches no pin of -pinnedpubkey. If that key is the controller's (check it out of band), pin it "
                   "with -pinnedpubkey " +
                   text + ".";
        // Any text that is not a pin stands as the reason, and the advice turns to the CA file
        // instead of pinning.
        return "Client cannot verify the identity of the Corvanel: " + text +
               ". Trust its CA with -cacert <file>, or connect without verification with -insecure.";
    case 1018:
        return "Client cannot use the CA file given with -cacert: " + text +
               ". Give a regular file of PEM certificates.";
    case 4060:
        return "The CV firmware version currently installed is the same as the new firmware version. CV Upgrade "
               "cancelled.";
    case 4080:
        return "The CV firmware version currently installed is newer than the new firmware version.  CV Upgrade "
               "cancelled.";
    case 4081:
        return "Active firmware update is in progress.  Allow the firmware update to complete and try at a later "
               "time.  Update cancelled.";
    case 4120:
        return cvText::TERMINATED;
    case 4162:
        return "Firmware upgrade permitted only thru Active CV.";
    // No path gets into this message, so startLog, which names one, appends it to the same
    // constant itself.
    case 4167:
        return cvText::LOG_FILE_ERROR;
    case 4168:
        return cvText::DISCOVERY_FILE_ERROR;
    case 9999:
        return "Corvanel encountered an unknown error";
    // Code 4999 with the text "disk full" gives "disk full"; with an empty text the result is
    // empty, as for 0.
    default:
        return text;
    }
}

/*
 * Pins the exact wording that statusMessage returns for a status code and the text that came with
 * it. A single table drives the check: some codes have a fixed message and drop the text, some
 * build the text into a sentence, and the others hand it back unchanged. Any change of a letter or
 * a space in one of the listed messages fails here.
 */
#include <gtest/gtest.h>

#include "app/cvStatus.h"

namespace {

// One row: code and text are the arguments, expected is the complete string that must come back.
struct MessageCase {
    int code;
    std::string text;
    std::string expected;
};

TEST(StatusMessage, FixedMessagesIgnoreTheTextAndOthersPassItOn)
{
    // The text "x" stands in rows whose message must drop it. Code 1010 appends its text after two
    // spaces. Code 1017 has two forms: an ordinary reason is followed by the advice on -cacert and
    // -insecure, while a "sha256//" key is quoted twice, as the key that matched no pin and as the
    // pin to add. The last rows, from 4166 on, return their text as it is, even for the unlisted
    // code 1999.
    const MessageCase cases[] = {
        {0, "ignored", ""},
        {1006, "ignored", ""},
        {4021, "ignored", ""},
        {1000, "x", "Client cannot establish a connection to receive Corvanel events."},
        {1001, "x", "Client cannot establish a connection to receive Corvanel events."},
        {1002, "x", "Only one connection is allowed."},
        {1003, "x", "Corvanel event process manually terminated."},
        {1004, "x", "Client sent invalid command request."},
        {1005, "x", "Corvanel command failed"},
        {1007, "x", "Corvanel Event connection failed."},
        {1008, "x", "Client cannot initialize Corvanel request."},
        {1009, "x", "Invalid Port Number provided in target information."},
        {1010, "/tmp/fw.bin", "Client cannot access firmware file:  /tmp/fw.bin"},
        {1011, "x", "Firmware file became corrupted during transfer to CV."},
        {1012, "x", "Client cannot subscribe to Corvanel events."},
        {1013, "x",
         "Client cannot connect with the Corvanel.  Verify the target address is correct and can be accessed from "
         "your system."},
        {1014, "x", "Client has not login to the CV or CV rebooted unexpectedly."},
        {1015, "x",
         "Connection with Corvanel ended unexpectedly. Verify the target device can be accessed and it is working "
         "properly."},
        {1016, "x", "Client failed to initialize shared event information correctly."},
        {1017, "certificate verify failed",
         "Client cannot verify the identity of the Corvanel: certificate verify failed. Trust its CA with -cacert "
         "<file>, or connect without verification with -insecure."},
        {1017, "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=",
         "Client cannot verify the identity of the Corvanel: its public key "
         "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU= matches no pin of -pinnedpubkey. If that key is the "
         "controller's (check it out of band), pin it with -pinnedpubkey "
         "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=."},
        {4060, "x",
         "The CV firmware version currently installed is the same as the new firmware version. CV Upgrade "
         "cancelled."},
        {4080, "x",
         "The CV firmware version currently installed is newer than the new firmware version.  CV Upgrade "
         "cancelled."},
        {4081, "x",
         "Active firmware update is in progress.  Allow the firmware update to complete and try at a later time.  "
         "Update cancelled."},
        {4120, "anything", "CV firmware update process was terminated by user."},
        {4162, "x", "Firmware upgrade permitted only thru Active CV."},
        {4167, "x", "Client cannot open/create log file."},
        {4168, "x", "Client cannot open/create discovery data file."},
        {9999, "x", "Corvanel encountered an unknown error"},
        {4166, "Client cannot allocate enough memory", "Client cannot allocate enough memory"},
        {4020, "CV firmware update finished successfully.", "CV firmware update finished successfully."},
        {4140, "", ""},
        {216, "controller text", "controller text"},
        {1999, "unlisted", "unlisted"},
    };
    // The code goes into the failure output because the expected text alone does not identify a
    // row: 1000 and 1001 share one message.
    for (const MessageCase& c : cases)
        EXPECT_EQ(statusMessage(c.code, c.text), c.expected) << "code " << c.code;
}

} // namespace

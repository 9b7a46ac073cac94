// Status codes of the command layer (the controller's own codes are 1-999).
#pragma once

enum cvCommandStatus {
    STATUS_NO_WORKER = 1000,
    STATUS_ALREADY_RUNNING = 1002,
    STATUS_INVALID_COMMAND = 1004,
    STATUS_COMMAND_FAILED = 1005,
    STATUS_EMPTY_DETAIL = 1007,
    STATUS_CONTEXT_UNAVAILABLE = 1008,
    STATUS_FILE_INACCESSIBLE = 1010,
    STATUS_CHECKSUM_MISMATCH = 1011,
    STATUS_UNREACHABLE = 1013,
    STATUS_NOT_LOGGED_IN = 1014,
    STATUS_EXCHANGE_BROKEN = 1015,
    STATUS_IDENTITY_UNVERIFIED = 1017,
    STATUS_CA_FILE_UNUSABLE = 1018,
    // A controller fault whose code lies outside the controller's own 1-999:
    // never to be read as success, an outcome of the run or one of these codes.
    STATUS_CONTROLLER_FAILURE = 1019,
    // The upload did not stream the image as it was checked: the file was
    // written over, cut or grown in place since.
    STATUS_IMAGE_CHANGED = 1020,
};

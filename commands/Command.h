// Controller command codes. A code is also the index of the client's slot
// for its worker, so every code stays below CV_COMMAND_SLOTS.
#pragma once

enum cvCommand {
    CMD_NONE = 0,
    CMD_GET_RACK_NAME = 3,
    CMD_GET_CV_INFO = 7,
    CMD_GET_CV_STATUS = 8,
    CMD_GET_CV_NETWORK_INFO = 9,
    CMD_GET_CV_ID = 10,
    CMD_FLASH = 11,
    CMD_UPLOAD_FILE = 12,
    CMD_LOGIN = 13,
    CMD_GET_SYSLOG = 16,
    CMD_SUBSCRIBE = 17,
    CMD_UNSUBSCRIBE = 18,
    CMD_GET_ALL_EVENTS = 19,
};

constexpr int CV_COMMAND_SLOTS = 140;

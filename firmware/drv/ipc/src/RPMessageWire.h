// What a message looks like in a 512-byte shared buffer: the 16-byte header, then the payload;
// and the name-service announcement carried between control endpoints. Little-endian.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct RPMessage_MsgHeader {
    uint32_t srcAddr;
    uint32_t dstAddr;
    uint32_t srcProcId;
    uint16_t dataLen;
    uint16_t flags;
};
static_assert(sizeof(RPMessage_MsgHeader) == 16);
static_assert(offsetof(RPMessage_MsgHeader, srcProcId) == 8);
static_assert(offsetof(RPMessage_MsgHeader, dataLen) == 12);
static_assert(offsetof(RPMessage_MsgHeader, flags) == 14);

struct RPMessage_CntrlMsg {
    uint32_t type;
};

struct RPMessage_Announcement {
    char name[32];
    uint32_t endPt;
    RPMessage_CntrlMsg ctrl;
};
static_assert(sizeof(RPMessage_Announcement) == 40);
static_assert(offsetof(RPMessage_Announcement, endPt) == 32);
static_assert(offsetof(RPMessage_Announcement, ctrl) == 36);

enum : uint32_t {
    RPMESSAGE_BUF_SIZE = 512,
    RPMESSAGE_MAX_PAYLOAD = RPMESSAGE_BUF_SIZE - sizeof(RPMessage_MsgHeader),   // 496
    RPMESSAGE_CTRL_ENDPOINT = 53,
    RPMESSAGE_NS_CREATE = 0,
};

// Messages between this core and the device-management controller: the header that opens
// every request and response record, the secure header that precedes it on a secure context,
// the header flags and the message ids. Declared once for the client and the controller's
// model in the virtual SoC. Every record is packed and little-endian, as the controller reads
// it from the secure proxy's data window; sizes and offsets are checked at compile time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <bit>

static_assert(std::endian::native == std::endian::little,
              "controller messages are little-endian and are copied as they lie in memory");

// Compile-time check of one field's byte offset in a message record.
#define ZELPAV_FIELD_AT(record, field, offset) \
    static_assert(offsetof(record, field) == (offset), #record "." #field " is misplaced")

// First 8 bytes of every request and response record (field `hdr`).
struct __attribute__((packed)) zelpav_header {
    uint16_t type;    // message id
    uint8_t host;     // sender's host id
    uint8_t seq;      // sequence number
    uint32_t flags;
};
static_assert(sizeof(zelpav_header) == 8);
ZELPAV_FIELD_AT(zelpav_header, type, 0);
ZELPAV_FIELD_AT(zelpav_header, host, 2);
ZELPAV_FIELD_AT(zelpav_header, seq, 3);
ZELPAV_FIELD_AT(zelpav_header, flags, 4);

// One word before the header on a secure context; always zero.
struct __attribute__((packed)) zelpav_sec_header {
    uint16_t integ_check;
    uint16_t rsvd;
};
static_assert(sizeof(zelpav_sec_header) == 4);
ZELPAV_FIELD_AT(zelpav_sec_header, integ_check, 0);
ZELPAV_FIELD_AT(zelpav_sec_header, rsvd, 2);

// Request flags: a request with either bit set expects an answer; bit 1 asks for it once the
// request has been carried out. Response flags: bit 1 says the request was carried out.
enum : uint32_t {
    ZELPAV_FLAG_REQ_EXPECT_ANSWER = 0x1,
    ZELPAV_FLAG_REQ_ACK_WHEN_DONE = 0x2,
    ZELPAV_FLAG_REQ_ANSWER_MASK = ZELPAV_FLAG_REQ_EXPECT_ANSWER | ZELPAV_FLAG_REQ_ACK_WHEN_DONE,
    ZELPAV_FLAG_RESP_ACK = 0x2,
};

// Message ids.
enum : uint16_t {
    // Ids that travel on the secure context (none is sent by this firmware).
    ZELPAV_MSG_SECURE_FIRST = 0x000A,
    ZELPAV_MSG_SECURE_LAST = 0x000E,

    // Power and clocks.
    ZELPAV_MSG_SET_CLOCK = 0x0100,
    ZELPAV_MSG_GET_CLOCK = 0x0101,
    ZELPAV_MSG_SET_CLOCK_PARENT = 0x0102,
    ZELPAV_MSG_GET_CLOCK_PARENT = 0x0103,
    ZELPAV_MSG_GET_NUM_CLOCK_PARENTS = 0x0104,
    ZELPAV_MSG_SET_FREQ = 0x010C,
    ZELPAV_MSG_QUERY_FREQ = 0x010D,
    ZELPAV_MSG_GET_FREQ = 0x010E,
    ZELPAV_MSG_SET_DEVICE = 0x0200,
    ZELPAV_MSG_GET_DEVICE = 0x0201,
    ZELPAV_MSG_SET_DEVICE_RESETS = 0x0202,

    // Resource management.
    ZELPAV_MSG_RM_IRQ_SET = 0x1000,
    ZELPAV_MSG_RM_IRQ_RELEASE = 0x1001,
    ZELPAV_MSG_RM_RING_CFG = 0x1110,
    ZELPAV_MSG_RM_FENNP_TX_CH_CFG = 0x1205,
    ZELPAV_MSG_RM_FENNP_RX_CH_CFG = 0x1215,
    ZELPAV_MSG_RM_FENNP_FLOW_CFG = 0x1230,
    ZELPAV_MSG_RM_FENNP_FLOW_SIZE_THRESH_CFG = 0x1231,
    ZELPAV_MSG_RM_NUVI_PAIR = 0x1280,
    ZELPAV_MSG_RM_NUVI_UNPAIR = 0x1281,
    ZELPAV_MSG_RM_NUVI_READ = 0x1282,
    ZELPAV_MSG_RM_NUVI_WRITE = 0x1283,
    ZELPAV_MSG_RM_PROXY_CFG = 0x1300,
    ZELPAV_MSG_RM_GET_RESOURCE_RANGE = 0x1500,
};

// A clock or parent id up to 254 travels in the 8-bit field; a larger one as 255 there with
// the id in the 32-bit field.
enum : uint8_t { ZELPAV_CLK_ID_EXTENDED = 255 };

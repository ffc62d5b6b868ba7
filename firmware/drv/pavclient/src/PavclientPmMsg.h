// Power and clock messages to the device-management controller: the request and response
// records of the clock, frequency and device-state requests. Each record starts with the
// message header, which the transport fills; the fields after it are the request's own.
#pragma once

#include "drv/pavclient/src/PavclientMsg.h"

// Set the software state of a clock (ZELPAV_MSG_SET_CLOCK).
struct __attribute__((packed)) zelpav_msg_set_clock_req {
    zelpav_header hdr;
    uint32_t device;
    uint8_t clk;
    uint8_t state;
    uint32_t clk32;
};
static_assert(sizeof(zelpav_msg_set_clock_req) == 18);
ZELPAV_FIELD_AT(zelpav_msg_set_clock_req, device, 8);
ZELPAV_FIELD_AT(zelpav_msg_set_clock_req, clk, 12);
ZELPAV_FIELD_AT(zelpav_msg_set_clock_req, state, 13);
ZELPAV_FIELD_AT(zelpav_msg_set_clock_req, clk32, 14);

// Requests that name one clock and nothing else (ZELPAV_MSG_GET_CLOCK and the three below).
struct __attribute__((packed)) zelpav_msg_get_clock_req {
    zelpav_header hdr;
    uint32_t device;
    uint8_t clk;
    uint32_t clk32;
};
static_assert(sizeof(zelpav_msg_get_clock_req) == 17);
ZELPAV_FIELD_AT(zelpav_msg_get_clock_req, device, 8);
ZELPAV_FIELD_AT(zelpav_msg_get_clock_req, clk, 12);
ZELPAV_FIELD_AT(zelpav_msg_get_clock_req, clk32, 13);

using zelpav_msg_get_clock_parent_req = zelpav_msg_get_clock_req;        // GET_CLOCK_PARENT
using zelpav_msg_get_num_clock_parents_req = zelpav_msg_get_clock_req;   // GET_NUM_CLOCK_PARENTS
using zelpav_msg_get_freq_req = zelpav_msg_get_clock_req;                // GET_FREQ

struct __attribute__((packed)) zelpav_msg_get_clock_resp {
    zelpav_header hdr;
    uint8_t programmed_state;
    uint8_t current_state;
};
static_assert(sizeof(zelpav_msg_get_clock_resp) == 10);
ZELPAV_FIELD_AT(zelpav_msg_get_clock_resp, programmed_state, 8);
ZELPAV_FIELD_AT(zelpav_msg_get_clock_resp, current_state, 9);

// Select a clock's parent (ZELPAV_MSG_SET_CLOCK_PARENT).
struct __attribute__((packed)) zelpav_msg_set_clock_parent_req {
    zelpav_header hdr;
    uint32_t device;
    uint8_t clk;
    uint8_t parent;
    uint32_t clk32;
    uint32_t parent32;
};
static_assert(sizeof(zelpav_msg_set_clock_parent_req) == 22);
ZELPAV_FIELD_AT(zelpav_msg_set_clock_parent_req, device, 8);
ZELPAV_FIELD_AT(zelpav_msg_set_clock_parent_req, clk, 12);
ZELPAV_FIELD_AT(zelpav_msg_set_clock_parent_req, parent, 13);
ZELPAV_FIELD_AT(zelpav_msg_set_clock_parent_req, clk32, 14);
ZELPAV_FIELD_AT(zelpav_msg_set_clock_parent_req, parent32, 18);

struct __attribute__((packed)) zelpav_msg_get_clock_parent_resp {
    zelpav_header hdr;
    uint8_t parent;
    uint32_t parent32;
};
static_assert(sizeof(zelpav_msg_get_clock_parent_resp) == 13);
ZELPAV_FIELD_AT(zelpav_msg_get_clock_parent_resp, parent, 8);
ZELPAV_FIELD_AT(zelpav_msg_get_clock_parent_resp, parent32, 9);

struct __attribute__((packed)) zelpav_msg_get_num_clock_parents_resp {
    zelpav_header hdr;
    uint8_t num_parents;
    uint32_t num_parentint32_t;
};
static_assert(sizeof(zelpav_msg_get_num_clock_parents_resp) == 13);
ZELPAV_FIELD_AT(zelpav_msg_get_num_clock_parents_resp, num_parents, 8);
ZELPAV_FIELD_AT(zelpav_msg_get_num_clock_parents_resp, num_parentint32_t, 9);

// Set a clock's frequency, or ask which one it would get (ZELPAV_MSG_SET_FREQ,
// ZELPAV_MSG_QUERY_FREQ): the controller may choose any rate in [min, max].
struct __attribute__((packed)) zelpav_msg_set_freq_req {
    zelpav_header hdr;
    uint32_t device;
    uint64_t min_freq_hz;
    uint64_t target_freq_hz;
    uint64_t max_freq_hz;
    uint8_t clk;
    uint32_t clk32;
};
static_assert(sizeof(zelpav_msg_set_freq_req) == 41);
ZELPAV_FIELD_AT(zelpav_msg_set_freq_req, device, 8);
ZELPAV_FIELD_AT(zelpav_msg_set_freq_req, min_freq_hz, 12);
ZELPAV_FIELD_AT(zelpav_msg_set_freq_req, target_freq_hz, 20);
ZELPAV_FIELD_AT(zelpav_msg_set_freq_req, max_freq_hz, 28);
ZELPAV_FIELD_AT(zelpav_msg_set_freq_req, clk, 36);
ZELPAV_FIELD_AT(zelpav_msg_set_freq_req, clk32, 37);

using zelpav_msg_query_freq_req = zelpav_msg_set_freq_req;

// The rate the controller would grant (QUERY_FREQ) or the clock's current rate (GET_FREQ).
struct __attribute__((packed)) zelpav_msg_query_freq_resp {
    zelpav_header hdr;
    uint64_t freq_hz;
};
static_assert(sizeof(zelpav_msg_query_freq_resp) == 16);
ZELPAV_FIELD_AT(zelpav_msg_query_freq_resp, freq_hz, 8);

using zelpav_msg_get_freq_resp = zelpav_msg_query_freq_resp;

// Set a device's power state (ZELPAV_MSG_SET_DEVICE).
struct __attribute__((packed)) zelpav_msg_set_device_req {
    zelpav_header hdr;
    uint32_t id;
    uint32_t reserved;   // 0
    uint8_t state;
};
static_assert(sizeof(zelpav_msg_set_device_req) == 17);
ZELPAV_FIELD_AT(zelpav_msg_set_device_req, id, 8);
ZELPAV_FIELD_AT(zelpav_msg_set_device_req, reserved, 12);
ZELPAV_FIELD_AT(zelpav_msg_set_device_req, state, 16);

struct __attribute__((packed)) zelpav_msg_get_device_req {
    zelpav_header hdr;
    uint32_t id;
};
static_assert(sizeof(zelpav_msg_get_device_req) == 12);
ZELPAV_FIELD_AT(zelpav_msg_get_device_req, id, 8);

struct __attribute__((packed)) zelpav_msg_get_device_resp {
    zelpav_header hdr;
    uint32_t context_loss_count;
    uint32_t resets;
    uint8_t programmed_state;
    uint8_t current_state;
};
static_assert(sizeof(zelpav_msg_get_device_resp) == 18);
ZELPAV_FIELD_AT(zelpav_msg_get_device_resp, context_loss_count, 8);
ZELPAV_FIELD_AT(zelpav_msg_get_device_resp, resets, 12);
ZELPAV_FIELD_AT(zelpav_msg_get_device_resp, programmed_state, 16);
ZELPAV_FIELD_AT(zelpav_msg_get_device_resp, current_state, 17);

// Set the value of a device's reset lines; 0 releases them (ZELPAV_MSG_SET_DEVICE_RESETS).
struct __attribute__((packed)) zelpav_msg_set_device_resets_req {
    zelpav_header hdr;
    uint32_t id;
    uint32_t resets;
};
static_assert(sizeof(zelpav_msg_set_device_resets_req) == 16);
ZELPAV_FIELD_AT(zelpav_msg_set_device_resets_req, id, 8);
ZELPAV_FIELD_AT(zelpav_msg_set_device_resets_req, resets, 12);

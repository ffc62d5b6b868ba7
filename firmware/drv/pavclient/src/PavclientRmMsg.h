// Resource-management messages to the device-management controller: interrupt routes, DMA
// rings, channels, flows and their size thresholds, stream-thread pairs and registers, proxy
// threads and resource ranges. Each record starts with the message header, which the
// transport fills. `valid_params` tells the controller which optional fields to apply;
// `nav_id` is the controller's device id of the block addressed.
#pragma once

#include "drv/pavclient/src/PavclientMsg.h"

// Responses that carry nothing but the header.
struct __attribute__((packed)) zelpav_msg_rm_header_resp {
    // Must stay at offset 0, here and in the other records: the request path skips
    // `sizeof(zelpav_header)` bytes to find a response's payload.
    zelpav_header hdr;
};
// With 8 bytes the payload length comes out as 8 - 8 = 0, which is why the responses that alias
// this type never change the caller's record.
static_assert(sizeof(zelpav_msg_rm_header_resp) == 8);

// Route a device event to a processor interrupt, or release that route.
struct __attribute__((packed)) zelpav_msg_rm_irq_set_req {
    zelpav_header hdr;
    // Built from the ZELPAV_RM_IRQ_VALID bits below. Naming `dst_id` and `dst_host_irq` gives 0x3;
    // adding `secondary_host` gives 0x80000003. A field that is filled in without its bit is not
    // marked for the controller to apply.
    uint32_t valid_params;
    // The source pair has no validity bit, so both `src_id` and `src_index` must be filled in for
    // a set and for a release.
    uint16_t src_id;        // device id of the event source
    uint16_t src_index;     // event index within that device
    uint16_t dst_id;        // device id of the destination processor
    uint16_t dst_host_irq;  // interrupt line at the destination
    uint16_t ia_id;         // interrupt aggregator device id
    uint16_t vint;          // virtual interrupt
    uint16_t global_event;
    uint8_t vint_status_bit_index;
    // Goes with bit 31 of `valid_params`, not with the bit that follows the one of the field
    // before it.
    uint8_t secondary_host;
};
// 8 header bytes, 4 of `valid_params`, seven 16-bit fields and two single bytes make 28. The
// request templates send `sizeof(Req)` bytes, so this size is also the length of the message.
static_assert(sizeof(zelpav_msg_rm_irq_set_req) == 28);
// The offsets are listed as well as the size because swapping two fields of equal width, such as
// `src_id` at 12 and `src_index` at 14, would leave the size at 28.
ZELPAV_FIELD_AT(zelpav_msg_rm_irq_set_req, valid_params, 8);
ZELPAV_FIELD_AT(zelpav_msg_rm_irq_set_req, src_id, 12);
ZELPAV_FIELD_AT(zelpav_msg_rm_irq_set_req, src_index, 14);
ZELPAV_FIELD_AT(zelpav_msg_rm_irq_set_req, dst_id, 16);
ZELPAV_FIELD_AT(zelpav_msg_rm_irq_set_req, dst_host_irq, 18);
ZELPAV_FIELD_AT(zelpav_msg_rm_irq_set_req, ia_id, 20);
ZELPAV_FIELD_AT(zelpav_msg_rm_irq_set_req, vint, 22);
ZELPAV_FIELD_AT(zelpav_msg_rm_irq_set_req, global_event, 24);
ZELPAV_FIELD_AT(zelpav_msg_rm_irq_set_req, vint_status_bit_index, 26);
ZELPAV_FIELD_AT(zelpav_msg_rm_irq_set_req, secondary_host, 27);

using zelpav_msg_rm_irq_release_req = zelpav_msg_rm_irq_set_req;
using zelpav_msg_rm_irq_set_resp = zelpav_msg_rm_header_resp;

// Interrupt-route `valid_params` bits, one per optional field.
enum : uint32_t {
    // Bits 0 to 5 follow the order of the record's fields from `dst_id` on.
    ZELPAV_RM_IRQ_VALID_DST_ID = 1u << 0,
    ZELPAV_RM_IRQ_VALID_DST_HOST_IRQ = 1u << 1,
    ZELPAV_RM_IRQ_VALID_IA_ID = 1u << 2,
    ZELPAV_RM_IRQ_VALID_VINT = 1u << 3,
    ZELPAV_RM_IRQ_VALID_GLOBAL_EVENT = 1u << 4,
    ZELPAV_RM_IRQ_VALID_VINT_STATUS_BIT_INDEX = 1u << 5,
    // Bit 31 is 0x80000000, which does not fit a signed 32-bit integer, hence the unsigned
    // literals and the `uint32_t` base of the enum.
    ZELPAV_RM_IRQ_VALID_SECONDARY_HOST = 1u << 31,
};

// Configure a ring of the ring accelerator.
struct __attribute__((packed)) zelpav_msg_rm_ring_cfg_req {
    zelpav_header hdr;
    uint32_t valid_params;
    uint16_t nav_id;
    uint16_t index;      // ring number
    // The address is split into two 32-bit halves: 0x880000000 is sent as `addr_lo` 0x80000000 and
    // `addr_hi` 0x8. Both halves have to come from the same address.
    uint32_t addr_lo;    // ring memory's physical address
    uint32_t addr_hi;
    // Counts elements, not bytes; the width of one element is given separately by `size`.
    uint32_t count;      // elements
    uint8_t mode;
    // A code, so an element width in bytes must be translated before it is stored here.
    uint8_t size;        // element-size code
    uint8_t order_id;
    // Sits at the odd offset 31, behind three single bytes. Without `packed` it would move to 32
    // and the record would grow from 33 to 36 bytes. Access it through the struct, not through a
    // `uint16_t` pointer, which expects an even address.
    uint16_t virtid;
};
static_assert(sizeof(zelpav_msg_rm_ring_cfg_req) == 33);
ZELPAV_FIELD_AT(zelpav_msg_rm_ring_cfg_req, valid_params, 8);
ZELPAV_FIELD_AT(zelpav_msg_rm_ring_cfg_req, nav_id, 12);
ZELPAV_FIELD_AT(zelpav_msg_rm_ring_cfg_req, index, 14);
ZELPAV_FIELD_AT(zelpav_msg_rm_ring_cfg_req, addr_lo, 16);
ZELPAV_FIELD_AT(zelpav_msg_rm_ring_cfg_req, addr_hi, 20);
ZELPAV_FIELD_AT(zelpav_msg_rm_ring_cfg_req, count, 24);
ZELPAV_FIELD_AT(zelpav_msg_rm_ring_cfg_req, mode, 28);
ZELPAV_FIELD_AT(zelpav_msg_rm_ring_cfg_req, size, 29);
ZELPAV_FIELD_AT(zelpav_msg_rm_ring_cfg_req, order_id, 30);
ZELPAV_FIELD_AT(zelpav_msg_rm_ring_cfg_req, virtid, 31);

using zelpav_msg_rm_ring_cfg_resp = zelpav_msg_rm_header_resp;

// Configure a transmit channel of the packet DMA engine.
struct __attribute__((packed)) zelpav_msg_rm_fennp_tx_ch_cfg_req {
    zelpav_header hdr;
    uint32_t valid_params;
    uint16_t nav_id;
    uint16_t index;   // channel
    uint8_t tx_pause_on_err;
    uint8_t tx_filt_einfo;
    uint8_t tx_filt_pswords;
    uint8_t tx_atype;
    uint8_t tx_chan_type;
    uint8_t tx_supr_tdpkt;
    uint16_t tx_fetch_size;
    uint8_t tx_credit_count;
    // The single byte of `tx_credit_count` puts this field at the odd offset 25. Natural alignment
    // would move it to 26 and shift every field after it.
    uint16_t txcq_qnum;
    uint8_t tx_priority;
    uint8_t tx_qos;
    uint8_t tx_orderid;
    uint16_t fdepth;
    uint8_t tx_sched_priority;
    uint8_t tx_burst_size;
    uint8_t tx_tdtype;
};
// Without packing, the gaps before `txcq_qnum` and `fdepth` and the padding at the end would make
// this 40 bytes instead of 35.
static_assert(sizeof(zelpav_msg_rm_fennp_tx_ch_cfg_req) == 35);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, valid_params, 8);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, nav_id, 12);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, index, 14);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, tx_pause_on_err, 16);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, tx_filt_einfo, 17);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, tx_filt_pswords, 18);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, tx_atype, 19);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, tx_chan_type, 20);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, tx_supr_tdpkt, 21);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, tx_fetch_size, 22);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, tx_credit_count, 24);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, txcq_qnum, 25);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, tx_priority, 27);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, tx_qos, 28);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, tx_orderid, 29);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, fdepth, 30);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, tx_sched_priority, 32);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, tx_burst_size, 33);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_tx_ch_cfg_req, tx_tdtype, 34);

using zelpav_msg_rm_fennp_tx_ch_cfg_resp = zelpav_msg_rm_header_resp;

// Configure a receive channel of the packet DMA engine.
struct __attribute__((packed)) zelpav_msg_rm_fennp_rx_ch_cfg_req {
    zelpav_header hdr;
    uint32_t valid_params;
    uint16_t nav_id;
    uint16_t index;   // channel
    // From offset 16 on, this record differs from the transmit one, which has single-byte fields
    // there. Code that fills one channel record cannot be reused for the other by a cast.
    uint16_t rx_fetch_size;
    uint16_t rxcq_qnum;
    uint8_t rx_priority;
    uint8_t rx_qos;
    uint8_t rx_orderid;
    uint8_t rx_sched_priority;
    uint16_t flowid_start;
    uint16_t flowid_cnt;
    uint8_t rx_pause_on_err;
    uint8_t rx_atype;
    uint8_t rx_chan_type;
    uint8_t rx_ignore_short;
    uint8_t rx_ignore_long;
    uint8_t rx_burst_size;
};
// Each field is naturally aligned here, so packing only removes the padding at the end. Without it
// `sizeof` would be 36 and two extra bytes would be sent.
static_assert(sizeof(zelpav_msg_rm_fennp_rx_ch_cfg_req) == 34);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, valid_params, 8);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, nav_id, 12);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, index, 14);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, rx_fetch_size, 16);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, rxcq_qnum, 18);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, rx_priority, 20);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, rx_qos, 21);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, rx_orderid, 22);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, rx_sched_priority, 23);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, flowid_start, 24);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, flowid_cnt, 26);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, rx_pause_on_err, 28);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, rx_atype, 29);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, rx_chan_type, 30);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, rx_ignore_short, 31);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, rx_ignore_long, 32);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_rx_ch_cfg_req, rx_burst_size, 33);

using zelpav_msg_rm_fennp_rx_ch_cfg_resp = zelpav_msg_rm_header_resp;

// Configure a receive flow.
struct __attribute__((packed)) zelpav_msg_rm_fennp_flow_cfg_req {
    zelpav_header hdr;
    uint32_t valid_params;
    uint16_t nav_id;
    uint16_t flow_index;
    uint8_t rx_einfo_present;
    uint8_t rx_psinfo_present;
    uint8_t rx_error_handling;
    uint8_t rx_desc_type;
    uint16_t rx_sop_offset;
    uint16_t rx_dest_qnum;
    uint8_t rx_src_tag_hi;
    uint8_t rx_src_tag_lo;
    uint8_t rx_dest_tag_hi;
    uint8_t rx_dest_tag_lo;
    // The four selector bytes repeat the order of the four tag bytes, each 4 bytes further on:
    // `rx_src_tag_hi` is at 24 and its selector at 28.
    uint8_t rx_src_tag_hi_sel;
    uint8_t rx_src_tag_lo_sel;
    uint8_t rx_dest_tag_hi_sel;
    uint8_t rx_dest_tag_lo_sel;
    // Only the sz0 queue of fdq0 is given here. The queues for sz1 to sz3 travel in the
    // size-threshold message, so setting all four takes both requests.
    uint16_t rx_fdq0_sz0_qnum;
    uint16_t rx_fdq1_qnum;
    uint16_t rx_fdq2_qnum;
    uint16_t rx_fdq3_qnum;
    uint8_t rx_ps_location;
};
// The last single byte follows 40 aligned bytes. Without packing the size would round up from 41
// to 44.
static_assert(sizeof(zelpav_msg_rm_fennp_flow_cfg_req) == 41);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, valid_params, 8);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, nav_id, 12);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, flow_index, 14);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_einfo_present, 16);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_psinfo_present, 17);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_error_handling, 18);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_desc_type, 19);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_sop_offset, 20);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_dest_qnum, 22);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_src_tag_hi, 24);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_src_tag_lo, 25);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_dest_tag_hi, 26);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_dest_tag_lo, 27);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_src_tag_hi_sel, 28);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_src_tag_lo_sel, 29);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_dest_tag_hi_sel, 30);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_dest_tag_lo_sel, 31);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_fdq0_sz0_qnum, 32);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_fdq1_qnum, 34);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_fdq2_qnum, 36);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_fdq3_qnum, 38);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_cfg_req, rx_ps_location, 40);

using zelpav_msg_rm_fennp_flow_cfg_resp = zelpav_msg_rm_header_resp;

// Size thresholds of a receive flow (in 32-byte units) and their free rings.
struct __attribute__((packed)) zelpav_msg_rm_fennp_flow_size_thresh_cfg_req {
    zelpav_header hdr;
    uint32_t valid_params;
    uint16_t nav_id;
    // Stands at offset 14 behind `nav_id`, as in the flow configuration record, so both messages
    // address a flow in the same way.
    uint16_t flow_index;
    // Divide a byte count by 32 before storing it: 128 bytes is 4, and the largest value, 65535,
    // stands for 2097120 bytes. A size that is not a multiple of 32 cannot be expressed exactly.
    uint16_t rx_size_thresh0;
    uint16_t rx_size_thresh1;
    uint16_t rx_size_thresh2;
    // Continues the series that `rx_fdq0_sz0_qnum` starts in the flow configuration record; that
    // first queue cannot be changed from here.
    uint16_t rx_fdq0_sz1_qnum;
    uint16_t rx_fdq0_sz2_qnum;
    uint16_t rx_fdq0_sz3_qnum;
    uint8_t rx_size_thresh_en;
};
// Six 16-bit fields after `flow_index` end at 28, and the enable byte makes 29. Padding would
// round this up to 32.
static_assert(sizeof(zelpav_msg_rm_fennp_flow_size_thresh_cfg_req) == 29);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_size_thresh_cfg_req, valid_params, 8);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_size_thresh_cfg_req, nav_id, 12);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_size_thresh_cfg_req, flow_index, 14);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_size_thresh_cfg_req, rx_size_thresh0, 16);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_size_thresh_cfg_req, rx_size_thresh1, 18);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_size_thresh_cfg_req, rx_size_thresh2, 20);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_size_thresh_cfg_req, rx_fdq0_sz1_qnum, 22);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_size_thresh_cfg_req, rx_fdq0_sz2_qnum, 24);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_size_thresh_cfg_req, rx_fdq0_sz3_qnum, 26);
ZELPAV_FIELD_AT(zelpav_msg_rm_fennp_flow_size_thresh_cfg_req, rx_size_thresh_en, 28);

using zelpav_msg_rm_fennp_flow_size_thresh_cfg_resp = zelpav_msg_rm_header_resp;

// Pair a source stream thread with a destination thread, or undo that pairing.
struct __attribute__((packed)) zelpav_msg_rm_nuvi_pair_req {
    zelpav_header hdr;
    // This is 32 bits wide at offset 8, where the other configuration records have `valid_params`
    // and keep a 16-bit `nav_id` at 12. There are no optional fields, so all three values must be
    // set.
    uint32_t nav_id;
    uint32_t src_thread;
    uint32_t dst_thread;
};
static_assert(sizeof(zelpav_msg_rm_nuvi_pair_req) == 20);
ZELPAV_FIELD_AT(zelpav_msg_rm_nuvi_pair_req, nav_id, 8);
ZELPAV_FIELD_AT(zelpav_msg_rm_nuvi_pair_req, src_thread, 12);
ZELPAV_FIELD_AT(zelpav_msg_rm_nuvi_pair_req, dst_thread, 16);

using zelpav_msg_rm_nuvi_unpair_req = zelpav_msg_rm_nuvi_pair_req;

// Read one configuration register of a stream thread.
struct __attribute__((packed)) zelpav_msg_rm_nuvi_read_req {
    zelpav_header hdr;
    uint32_t valid_params;
    uint16_t nav_id;
    // Only 16 bits, while the pair record holds thread numbers in 32. A larger number would be cut
    // on assignment: 0x10005 would address thread 5.
    uint16_t thread;
    uint16_t taddr;   // register address within the thread's configuration
};
// The fields end at 18; without packing two padding bytes would be sent as well.
static_assert(sizeof(zelpav_msg_rm_nuvi_read_req) == 18);
ZELPAV_FIELD_AT(zelpav_msg_rm_nuvi_read_req, valid_params, 8);
ZELPAV_FIELD_AT(zelpav_msg_rm_nuvi_read_req, nav_id, 12);
ZELPAV_FIELD_AT(zelpav_msg_rm_nuvi_read_req, thread, 14);
ZELPAV_FIELD_AT(zelpav_msg_rm_nuvi_read_req, taddr, 16);

// The only payload is the register value. It reaches the caller through the copy behind the
// header, so `hdr` in the caller's record does not show the answer's flags.
struct __attribute__((packed)) zelpav_msg_rm_nuvi_read_resp {
    zelpav_header hdr;
    uint32_t data;
};
static_assert(sizeof(zelpav_msg_rm_nuvi_read_resp) == 12);
ZELPAV_FIELD_AT(zelpav_msg_rm_nuvi_read_resp, data, 8);

// Write one configuration register of a stream thread.
struct __attribute__((packed)) zelpav_msg_rm_nuvi_write_req {
    zelpav_header hdr;
    uint32_t valid_params;
    uint16_t nav_id;
    uint16_t thread;
    // Selects the register as in the read request, and has the same offset there, 16.
    uint16_t taddr;
    // Begins at 18, which is not a multiple of 4. Natural alignment would put it at 20 and make
    // the record 24 bytes, so the value would not be where the asserted layout has it.
    uint32_t data;
};
static_assert(sizeof(zelpav_msg_rm_nuvi_write_req) == 22);
ZELPAV_FIELD_AT(zelpav_msg_rm_nuvi_write_req, valid_params, 8);
ZELPAV_FIELD_AT(zelpav_msg_rm_nuvi_write_req, nav_id, 12);
ZELPAV_FIELD_AT(zelpav_msg_rm_nuvi_write_req, thread, 14);
ZELPAV_FIELD_AT(zelpav_msg_rm_nuvi_write_req, taddr, 16);
ZELPAV_FIELD_AT(zelpav_msg_rm_nuvi_write_req, data, 18);

// Open a proxy thread to the requesting host.
struct __attribute__((packed)) zelpav_msg_rm_proxy_cfg_req {
    zelpav_header hdr;
    uint32_t valid_params;
    uint16_t nav_id;
    uint16_t index;   // proxy thread
};
// This layout has no gaps even without packing: 8 + 4 + 2 + 2 = 16.
static_assert(sizeof(zelpav_msg_rm_proxy_cfg_req) == 16);
ZELPAV_FIELD_AT(zelpav_msg_rm_proxy_cfg_req, valid_params, 8);
ZELPAV_FIELD_AT(zelpav_msg_rm_proxy_cfg_req, nav_id, 12);
ZELPAV_FIELD_AT(zelpav_msg_rm_proxy_cfg_req, index, 14);

// The range of a resource type the controller assigns to a host.
struct __attribute__((packed)) zelpav_msg_rm_get_resource_range_req {
    zelpav_header hdr;
    // There is no `valid_params` in this record, so the type follows the header directly and no
    // field can be marked as left out.
    uint16_t type;             // resource type
    uint8_t subtype;
    // Always part of the question, unlike in the interrupt record, where a bit announces it. A
    // zeroed record asks about host 0, not about the sender; for the sender store 0x80.
    uint8_t secondary_host;    // the host asked about; ZELPAV_HOST_SELF for the sender
};
static_assert(sizeof(zelpav_msg_rm_get_resource_range_req) == 12);
ZELPAV_FIELD_AT(zelpav_msg_rm_get_resource_range_req, type, 8);
ZELPAV_FIELD_AT(zelpav_msg_rm_get_resource_range_req, subtype, 10);
ZELPAV_FIELD_AT(zelpav_msg_rm_get_resource_range_req, secondary_host, 11);

// Both values are meaningful only after a return of 0, because a refused request leaves the
// caller's record as it was.
struct __attribute__((packed)) zelpav_msg_rm_get_resource_range_resp {
    zelpav_header hdr;
    uint16_t range_start;
    // A count, not the last number: start 16 with 8 entries covers 16 to 23. With a count of 0 the
    // range is empty, and start + count - 1 would give a number before the start.
    uint16_t range_num;
};
// The same 12 bytes as the request but with other fields behind the header, so equal size does not
// make the two records interchangeable.
static_assert(sizeof(zelpav_msg_rm_get_resource_range_resp) == 12);
ZELPAV_FIELD_AT(zelpav_msg_rm_get_resource_range_resp, range_start, 8);
ZELPAV_FIELD_AT(zelpav_msg_rm_get_resource_range_resp, range_num, 10);

// `secondary_host` value that names the sending host itself.
enum : uint8_t { ZELPAV_HOST_SELF = 0x80 };

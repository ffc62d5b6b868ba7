// Another core's side of its queue pair with this firmware (processor 3), for the in-process
// model of the application core and for the host-side client: the mirror image of what the
// firmware does on its side, over the same shared memory.
//
// A pool core (any id but 0) owns its transmit ring in the pair's pool slots: it clears and
// primes it with its own buffers, sends by taking an available buffer and marking it used,
// and receives from the firmware's ring by taking used buffers and making them available
// again. The host-OS core (0) owns the resource table's second ring: it lays it out with its
// own buffers before it reports ready, sends by offering a filled buffer on the available
// side and takes it back when the firmware marks it used; it receives on the first ring by
// taking used buffers and offering the same descriptors again. Kicks go through a mailbox
// port. Everything the firmware wrote is checked before use, so a broken ring cannot crash
// the peer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drv/ipc/src/RPMessageWire.h"
#include "drv/ipc/src/VringLayout.h"

namespace vsoc {

// One word at a time to the firmware (false when the FIFO is full) and from it (false when
// none waits).
class MailboxPort {
public:
    virtual ~MailboxPort() = default;
    virtual bool send(std::uint32_t word) = 0;
    virtual bool receive(std::uint32_t& word) = 0;
};

struct PeerMessage {
    std::uint32_t src;
    std::uint32_t dst;
    std::uint32_t srcProcId;
    std::vector<std::uint8_t> data;
};

struct PeerName {
    std::string name;
    std::uint32_t endPt;
};

class RemoteCore {
public:
    static constexpr std::uint32_t kFirmwareProc = 3;
    static constexpr std::uint32_t kHostOsBuffers = 0xA2060000;

    RemoteCore(std::uint32_t procId, MailboxPort& port) : procId_(procId), port_(port) {}

    std::uint32_t procId() const { return procId_; }
    // Lays this core's own ring out (see above). The host-OS core reads the ring addresses
    // from the resource table's loaded copy; false when they lie outside its area.
    bool setUp();
    // For a session that follows another of this core against the same running firmware:
    // takes this core's ring as the earlier session left it (its indices, and for the host-OS
    // core the buffers still offered), or lays it out when there is none yet. What the
    // firmware sent before is not delivered; its buffers go back to the firmware.
    bool attachAsFound();
    // The host-OS core's report: writes the ready status into the resource table.
    void reportReady();

    // Frames and sends; false when no buffer is free or the payload is longer than a buffer.
    bool send(std::uint32_t src, std::uint32_t dst, const void* data, std::size_t len);
    // A header of the caller's choosing (tests of the firmware's checks); the payload bytes
    // are copied as given, at most what the buffer holds.
    bool sendRaw(const RPMessage_MsgHeader& hdr, const void* payload, std::size_t len);
    bool announce(const std::string& name, std::uint32_t endPt);

    // Takes every kick word and every message the firmware has sent; announcements to the
    // control endpoint are recorded as names as well as returned.
    std::vector<PeerMessage> poll();
    const std::vector<PeerName>& names() const { return names_; }
    // Messages this side could not read: a bad ring index or buffer, or a length past it.
    std::uint32_t dropped() const { return dropped_; }

private:
    struct Ring {
        std::uint32_t num = 0;
        vring_desc* desc = nullptr;
        vring_avail* avail = nullptr;
        vring_used* used = nullptr;
    };
    static Ring ringAt(std::uint32_t addr, std::uint32_t num, std::uint32_t align);
    bool inArea(std::uint32_t addr, std::uint32_t len) const;
    bool locate();
    bool ownRingLaidOut() const;
    std::vector<PeerMessage> drain();
    void kick();
    void takeMessage(const vring_desc& d, std::uint32_t usedLen, std::vector<PeerMessage>& out);
    bool hostOs() const { return procId_ == 0; }

    std::uint32_t procId_;
    MailboxPort& port_;
    Ring own_;        // the ring this side transmits on
    Ring peer_;       // the firmware's transmit ring
    std::uint32_t ownBuffers_ = 0;
    std::uint32_t ownAlign_ = VRING_ALIGN;
    std::uint32_t areaBase_ = 0, areaSize_ = 0;
    std::uint16_t ownLastUsed_ = 0;     // host-OS: buffers the firmware handed back
    std::uint16_t ownLastAvail_ = 0;    // pool: buffers taken for sending
    std::uint16_t peerLastUsed_ = 0;
    std::vector<std::uint16_t> freeBuffers_;   // host-OS: buffer ids not offered
    std::vector<PeerName> names_;
    std::uint32_t dropped_ = 0;
    bool ready_ = false;
};

}  // namespace vsoc

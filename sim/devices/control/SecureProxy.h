// The secure proxy: numbered one-way message threads between the processors and the
// device-management controller. Each thread has a 4 KB status page (STATUS: bit 31 thread
// error, bits 7..0 the free slots of a transmit thread or the waiting messages of a receive
// thread) and a 4 KB data page whose message window starts at +4 and holds the maximum
// message size less 4 bytes. On a transmit thread, writing the window's last word sends the
// window's contents to the receiver (the controller's model), which handles it at once, so
// its answer is already queued when the sender next reads a status. On a receive thread the
// window shows the head message and reading its last word consumes it. A receive thread with
// a response line holds that line asserted while messages wait.
//
// Modelled: the global CONFIG register, the threads of this core, thread errors, slot and
// queue counts, messages longer than a window (queued as consecutive window-sized parts).
// Left out: the thread configuration block (this core never programs it), the other hosts'
// threads, thread ownership checks and the low-priority and notification threads.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "oku/src/OkuSocMap.h"
#include "sim/core/Soc.h"

namespace vsoc {

// The message threads of one of this core's hosts.
struct SecureProxyHost {
    std::uint8_t hostId;
    unsigned txThread;       // requests to the controller (high priority)
    unsigned rxThread;       // responses
    unsigned responseLine;   // interrupt manager input raised while responses wait
    bool secure;             // a zero 32-bit secure header precedes every message
};

inline constexpr SecureProxyHost kThisCoreHosts[] = {
    {35, 62, 61, 225, false},   // context 16 (non-secure)
    {36, 67, 66, 227, true},    // context 17 (secure)
};

class SecureProxy {
public:
    static constexpr std::uint32_t kGlobalBase = OKU_SOC_SEC_PROXY_GLOBAL_BASE;
    static constexpr std::uint32_t kStatusBase = OKU_SOC_SEC_PROXY_STATUS_BASE;
    static constexpr std::uint32_t kDataBase = OKU_SOC_SEC_PROXY_DATA_BASE;
    static constexpr std::uint32_t kPageSize = 4096;
    static constexpr unsigned kThreads = 128;
    static constexpr std::uint32_t kWindowOffset = 4;   // the window's place in a data page
    static constexpr std::uint16_t kDefaultMaxMessageSize = 64;
    static constexpr std::uint8_t kTransmitSlots = 2;
    static constexpr std::size_t kReceiveDepth = 16;
    static constexpr std::uint32_t kStatusError = 1u << 31;
    static constexpr std::uint32_t kStatusCountMask = 0xFF;

    enum class Direction { Unused, Transmit, Receive };
    using Receiver = std::function<void(unsigned thread, std::span<const std::uint8_t> message)>;

    SecureProxy();   // this core's threads configured, default message size

    void map(Bus& bus);
    void unmap(Bus& bus);

    // CONFIG bits 31..16; a multiple of 4 from 16 up to a page.
    void setMaxMessageSize(std::uint16_t bytes);
    std::uint16_t maxMessageSize() const { return maxMessageSize_; }
    std::uint32_t windowBytes() const { return maxMessageSize_ - kWindowOffset; }

    void configureThread(unsigned thread, Direction direction, int responseLine = -1);
    void setReceiver(Receiver receiver) { receiver_ = std::move(receiver); }

    // The controller's side: queues a message on a receive thread, in window-sized parts
    // when it is longer than a window. False (nothing queued) when the parts do not fit.
    bool post(unsigned thread, std::span<const std::uint8_t> message);

    // Faults and inspection for tests.
    // A raw CONFIG value shown instead of the real one (nullopt: the real one); the windows
    // keep the real size.
    void setConfigFault(std::optional<std::uint32_t> config) { configFault_ = config; }
    void setThreadError(unsigned thread, bool error);
    bool threadError(unsigned thread) const;
    void setTransmitSlots(unsigned thread, std::uint8_t slots);
    std::size_t waiting(unsigned thread) const;
    // Messages lost: sent on a thread in error or without a free slot or receiver, or
    // posted to a full receive thread.
    std::uint64_t dropped() const { return dropped_; }

private:
    struct Thread {
        Direction direction = Direction::Unused;
        int responseLine = -1;
        bool error = false;
        std::uint8_t transmitSlots = kTransmitSlots;
        std::vector<std::uint8_t> staged;              // transmit: the window as written
        std::deque<std::vector<std::uint8_t>> queue;   // receive: window-sized messages
    };

    // One register block; `thread` is the page's thread (0 for the global block).
    struct Register {
        std::uint32_t offset;
        const char* name;
        std::uint32_t (SecureProxy::*read)(unsigned thread) const;
    };
    class Block : public Device {
    public:
        Block(SecureProxy& proxy, const char* name, std::span<const Register> regs)
            : proxy_(proxy), name_(name), regs_(regs) {}
        const char* name() const override { return name_; }
        std::uint32_t read32(std::uint32_t offset) override;
        void write32(std::uint32_t, std::uint32_t) override {}   // read-only registers

    private:
        SecureProxy& proxy_;
        const char* name_;
        std::span<const Register> regs_;
    };
    class DataPages : public Device {
    public:
        explicit DataPages(SecureProxy& proxy) : proxy_(proxy) {}
        const char* name() const override { return "secure proxy data"; }
        std::uint32_t read32(std::uint32_t offset) override;
        void write32(std::uint32_t offset, std::uint32_t value) override;

    private:
        bool inWindow(std::uint32_t offset, std::uint32_t& at) const;
        SecureProxy& proxy_;
    };

    static const Register kGlobalRegisters[];
    static const Register kStatusRegisters[];

    std::uint32_t readConfig(unsigned) const;
    std::uint32_t readStatus(unsigned thread) const;
    std::uint32_t readWindow(unsigned thread, std::uint32_t at);
    void writeWindow(unsigned thread, std::uint32_t at, std::uint32_t value);
    void send(unsigned thread);
    void driveLine(const Thread& t) const;
    Thread& thread(unsigned n);
    const Thread& thread(unsigned n) const;

    std::array<Thread, kThreads> threads_;
    std::uint16_t maxMessageSize_ = kDefaultMaxMessageSize;
    std::optional<std::uint32_t> configFault_;
    Receiver receiver_;
    std::uint64_t dropped_ = 0;
    Block global_;
    Block status_;
    DataPages data_;
};

}  // namespace vsoc

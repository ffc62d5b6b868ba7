#include "sim/wires/TapDevice.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vsoc {
namespace {

// The interface's flags through an ordinary socket; false when it cannot be asked.
bool interfaceFlags(const char* name, short& flags)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    close(fd);
    flags = request.ifr_flags;
    return ok;
}

// NLMSG_OK with each comparison in one signedness (the header's macro compares the int
// length left with the message's u32 length). `left` stays signed: NLMSG_NEXT may take it
// below zero, which ends the walk.
bool messageFits(const nlmsghdr* h, int left)
{
    return left >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
           h->nlmsg_len <= static_cast<unsigned>(left);
}

// The interface name a link message carries (its IFLA_IFNAME attribute), or empty. The walk
// keeps each comparison in one signedness, as messageFits does.
std::string linkName(const nlmsghdr* h)
{
    auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
    int left = static_cast<int>(h->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof(ifinfomsg)));
    for (auto* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(info) + NLMSG_ALIGN(sizeof *info));
         left >= static_cast<int>(sizeof(rtattr)) && a->rta_len >= sizeof(rtattr) &&
         a->rta_len <= static_cast<unsigned>(left);
         left -= static_cast<int>(RTA_ALIGN(a->rta_len)),
                    a = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(a) + RTA_ALIGN(a->rta_len))) {
        if (a->rta_type != IFLA_IFNAME)
            continue;
        const char* text = static_cast<const char*>(RTA_DATA(a));
        std::size_t room = a->rta_len - RTA_LENGTH(0);
        return std::string(text, strnlen(text, room));
    }
    return {};
}

}  // namespace

std::unique_ptr<TapDevice> TapDevice::open(const std::string& name, Wire& wire, Scheduler& sched,
                                           std::string& error)
{
    std::unique_ptr<TapDevice> tap(new TapDevice(wire, sched));
    tap->name_ = name;
    // Link changes first, then the device and its state now, so no change falls between.
    tap->netlink_ = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_LINK;
    if (tap->netlink_ < 0 ||
        bind(tap->netlink_, reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0) {
        error = tap->where() + ": cannot watch its link: " + std::strerror(errno);
        return nullptr;
    }
    if (!tap->attachDevice(error))
        return nullptr;
    TapDevice* self = tap.get();
    sched.addPoller(tap->netlink_, POLLIN, [self](short) { self->readLinkChanges(); });
    sched.addHostFlush(self, [self](bool halting) { self->handOver(halting); });
    return tap;
}

std::string TapDevice::where() const
{
    return "port " + std::to_string(wire_.port()) + ": TAP '" + name_ + "'";
}

// Opens the device by name (creating it when it does not exist), reads its state and polls
// it; false with a message, holding nothing.
bool TapDevice::attachDevice(std::string& error)
{
    fd_ = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = where() + ": cannot open /dev/net/tun: " + std::strerror(errno);
        return false;
    }
    ifreq request{};
    // Each frame is read and written behind a virtio header, which lets a write carry a batch.
    request.ifr_flags = IFF_TAP | IFF_NO_PI | IFF_VNET_HDR;
    std::strncpy(request.ifr_name, name_.c_str(), IFNAMSIZ - 1);
    short flags = 0;
    // A device kept from an earlier user may have another header size or offloads on (Linux
    // would then send partial checksums and large segments): both are set to what is read here.
    int headerBytes = sizeof(TapFrameHeader);
    if (ioctl(fd_, TUNSETIFF, &request) != 0) {
        error = where() + ": cannot attach or create it: " + std::strerror(errno) +
                (errno == EPERM ? " (creating or attaching a TAP device needs root)" : "");
    } else if (ioctl(fd_, TUNSETVNETHDRSZ, &headerBytes) != 0 || ioctl(fd_, TUNSETOFFLOAD, 0) != 0) {
        error = where() + ": cannot set its frame header or offloads: " + std::strerror(errno);
    } else if (!interfaceFlags(name_.c_str(), flags)) {
        error = where() + ": cannot read its state: " + std::strerror(errno);
    } else {
        index_ = static_cast<int>(if_nametoindex(name_.c_str()));
        up_ = (flags & IFF_UP) != 0;
        writer_ = std::make_unique<TapWriter>(fd_, name_);
        poll();
        return true;
    }
    close(fd_);
    fd_ = -1;
    return false;
}

// The device has gone (deleted, or failing every read): its descriptor is closed and the
// cable pulled until an interface of the same name comes back.
void TapDevice::detachDevice()
{
    if (fd_ < 0)
        return;
    handOver(true);
    writer_.reset();
    sched_.removePoller(fd_);
    close(fd_);
    fd_ = -1;
    goneIndex_ = index_;
    index_ = 0;
    up_ = false;
    wire_.setCable(false);
    std::fprintf(stderr, "vornet: %s has gone; the cable is out until it comes back\n", where().c_str());
}

// Messages about the interface that went (its last ones may follow its going) are not its
// return: only an interface of that name that exists now, under another index, is.
bool TapDevice::comesBack(int index) const
{
    return index != goneIndex_ && index != 0 && static_cast<int>(if_nametoindex(name_.c_str())) == index;
}

void TapDevice::reattachDevice()
{
    std::string error;
    if (!attachDevice(error)) {
        std::fprintf(stderr, "vornet: %s\n", error.c_str());
        return;
    }
    std::fprintf(stderr, "vornet: %s is back\n", where().c_str());
    wire_.setCable(up_);
}

TapDevice::~TapDevice()
{
    handOver(true);
    writer_.reset();
    sched_.removeHostFlush(this);
    for (int fd : {fd_, netlink_}) {
        if (fd < 0)
            continue;
        sched_.removePoller(fd);
        close(fd);
    }
}

bool TapDevice::transmit(std::span<const std::uint8_t> frame)
{
    if (fd_ < 0)
        return false;
    if (!batch_.add(frame)) {
        flush();   // what the batch holds goes first
        if (!batch_.add(frame)) {
            writer_->put(TapFrameHeader{}, frame, 1, frame.size());
            return true;
        }
    }
    if (batch_.closed())
        flush();
    else if (!flushEvent_.pending())
        sched_.scheduleAfter(flushEvent_, kHoldNanos);
    return true;
}

// The held segments leave.
void TapDevice::flush()
{
    sched_.cancel(flushEvent_);
    if (batch_.empty())
        return;
    const std::size_t frames = batch_.segments(), bytes = batch_.frameBytes();
    const TcpSegmentBatch::Write batch = batch_.take();
    writer_->put(batch.header, batch.frame, frames, bytes);
}

// The CPU waits, the SoC halts or the device goes: the held segments leave, and the frames the
// host refused are counted as the wire counts a refused frame (they were counted as sent when
// they were handed over). With `waitForWrites`, every write is made first.
void TapDevice::handOver(bool waitForWrites)
{
    if (fd_ < 0)
        return;
    flush();
    if (waitForWrites)
        writer_->drain();
    const TapWriter::Refused refused = writer_->takeRefused();
    if (refused.frames != 0)
        wire_.hostRefusedHeld(refused.frames, refused.bytes);
}

void TapDevice::poll()
{
    sched_.addPoller(fd_, POLLIN, [this](short) { readSome(); });
}

void TapDevice::resumeReading()
{
    if (fd_ >= 0)
        poll();
}

// What the receive queue has room for, and never more than a callback's share: a flood
// waits in the device's queue (or is dropped by it) instead of holding the CPU. A frame is
// read straight into the queue's slot; what does not fit a slot's first kSlotBytes spills
// into a buffer of its own and is copied after it.
void TapDevice::readSome()
{
    static constexpr std::size_t kSlotBytes = 2048;
    static std::uint8_t spill[65536];
    wire_.readFromHost(fd_, [this] {
        const std::span<std::uint8_t> slot = wire_.receiveBuffer(kSlotBytes);
        TapFrameHeader header;   // nothing in it for us: the device offers Linux no offloads
        iovec parts[] = {{&header, sizeof header}, {slot.data(), slot.size()}, {spill, sizeof spill}};
        const ssize_t n = readv(fd_, parts, 3);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR)
                detachDevice();
            return false;
        }
        // A read shorter than the header is a frame of no bytes, counted as too short.
        const std::size_t length = static_cast<std::size_t>(n) > sizeof header ? static_cast<std::size_t>(n) - sizeof header : 0;
        if (length > slot.size() && length <= Wire::kMaxFrameBytes) {
            const std::span<std::uint8_t> whole = wire_.receiveBuffer(length);
            std::memcpy(whole.data() + slot.size(), spill, length - slot.size());
        }
        wire_.receivedInPlace(length);
        return true;
    });
}

// Only messages about this interface count: RTM_NEWLINK with its flags, RTM_DELLINK when it
// goes away (the device is let go), and once it has gone, RTM_NEWLINK naming it again (the
// device is taken again).
void TapDevice::readLinkChanges()
{
    alignas(nlmsghdr) static std::uint8_t buffer[16384];
    for (;;) {
        ssize_t n = recv(netlink_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == ENOBUFS) {
            // Messages were lost: the interface's state now says what they would have.
            short flags = 0;
            bool present = interfaceFlags(name_.c_str(), flags);
            if (fd_ < 0 && present && comesBack(static_cast<int>(if_nametoindex(name_.c_str()))))
                reattachDevice();
            else if (fd_ >= 0 && static_cast<int>(if_nametoindex(name_.c_str())) != index_)
                detachDevice();
            else if (fd_ >= 0)
                wire_.setCable(up_ = (flags & IFF_UP) != 0);
            continue;
        }
        if (n <= 0)
            return;
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); messageFits(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type != RTM_NEWLINK && h->nlmsg_type != RTM_DELLINK)
                continue;
            if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
                continue;
            auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(h));
            if (fd_ < 0) {
                if (h->nlmsg_type == RTM_NEWLINK && comesBack(info->ifi_index) && linkName(h) == name_)
                    reattachDevice();
                continue;
            }
            if (info->ifi_index != index_)
                continue;
            if (h->nlmsg_type == RTM_DELLINK) {
                detachDevice();
                continue;
            }
            up_ = (info->ifi_flags & IFF_UP) != 0;
            wire_.setCable(up_);
        }
    }
}

}  // namespace vsoc

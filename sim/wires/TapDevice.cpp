#include "sim/wires/TapDevice.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

std::unique_ptr<TapDevice> TapDevice::open(const std::string& name, Wire& wire, Scheduler& sched,
                                           std::string& error)
{
    std::string where = "port " + std::to_string(wire.port()) + ": TAP '" + name + "'";
    std::unique_ptr<TapDevice> tap(new TapDevice(wire, sched));
    tap->fd_ = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (tap->fd_ < 0) {
        error = where + ": cannot open /dev/net/tun: " + std::strerror(errno);
        return nullptr;
    }
    ifreq request{};
    request.ifr_flags = IFF_TAP | IFF_NO_PI;
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (ioctl(tap->fd_, TUNSETIFF, &request) != 0) {
        error = where + ": cannot attach or create it: " + std::strerror(errno) +
                (errno == EPERM ? " (creating or attaching a TAP device needs root)" : "");
        return nullptr;
    }
    tap->name_ = name;
    tap->index_ = static_cast<int>(if_nametoindex(name.c_str()));

    // Link changes first, then the state now, so no change falls between the two.
    tap->netlink_ = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_LINK;
    if (tap->netlink_ < 0 ||
        bind(tap->netlink_, reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0) {
        error = where + ": cannot watch its link: " + std::strerror(errno);
        return nullptr;
    }
    short flags = 0;
    if (!interfaceFlags(name.c_str(), flags)) {
        error = where + ": cannot read its state: " + std::strerror(errno);
        return nullptr;
    }
    tap->up_ = (flags & IFF_UP) != 0;

    TapDevice* self = tap.get();
    sched.addPoller(tap->fd_, POLLIN, [self](short) { self->readAll(); });
    sched.addPoller(tap->netlink_, POLLIN, [self](short) { self->readLinkChanges(); });
    return tap;
}

TapDevice::~TapDevice()
{
    for (int fd : {fd_, netlink_}) {
        if (fd < 0)
            continue;
        sched_.removePoller(fd);
        close(fd);
    }
}

bool TapDevice::transmit(std::span<const std::uint8_t> frame)
{
    return write(fd_, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
}

void TapDevice::readAll()
{
    static std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0)
            return;
        wire_.fromHost(std::span(buffer, static_cast<std::size_t>(n)));
    }
}

// Only messages about this interface count: RTM_NEWLINK with its flags, RTM_DELLINK when it
// goes away (which takes the cable for good).
void TapDevice::readLinkChanges()
{
    alignas(nlmsghdr) static std::uint8_t buffer[16384];
    for (;;) {
        ssize_t n = recv(netlink_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == ENOBUFS) {
            // Messages were lost: the interface's state now says what they would have.
            short flags = 0;
            up_ = interfaceFlags(name_.c_str(), flags) && (flags & IFF_UP) != 0;
            wire_.setCable(up_);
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
            if (info->ifi_index != index_)
                continue;
            up_ = h->nlmsg_type == RTM_NEWLINK && (info->ifi_flags & IFF_UP) != 0;
            wire_.setCable(up_);
        }
    }
}

}  // namespace vsoc

// The stack's network device as the tests, the stack test image and the fuzz targets set it up:
// "eth0", static, MTU 1500, with the caller's operations, registered with the interface layer
// from the device table's init function (which passes the stack's event handle).
#pragma once

#include <cstring>

#include "oku/src/OkuEthFrame.h"
#include "ossa/stack/dreb/netif.h"

namespace ossa_testing {

// What the device does; start and stop left null do nothing and succeed.
struct TestNetDeviceOps {
    int (*send)(NETIF_DEVICE* dev, PBM_Handle hPkt);
    int (*start)(NETIF_DEVICE* dev) = nullptr;
    int (*stop)(NETIF_DEVICE* dev) = nullptr;
    void (*poll)(NETIF_DEVICE* dev, uint32_t timer_tick) = nullptr;
    void (*pkt_service)(NETIF_DEVICE* dev) = nullptr;
    int (*ioctl)(NETIF_DEVICE* dev, uint32_t cmd, void* pBuf, uint32_t size) = nullptr;
};

// Fills `dev` afresh and registers it; DREBRegister's result. With a MAC address the device
// frames what it sends in Ethernet headers; without one (null) it adds no link header.
inline int registerTestNetDevice(NETIF_DEVICE& dev, STKEVENT_Handle h, const uint8_t* mac, const TestNetDeviceOps& ops)
{
    static constexpr auto nothing = [](NETIF_DEVICE*) { return 0; };
    dev = {};
    dev.flags = NETIF_FLAG_STATIC;
    std::strncpy(dev.name, "eth0", sizeof dev.name);
    dev.mtu = 1500;
    dev.pvt_data = h;
    dev.start = ops.start != nullptr ? ops.start : +nothing;
    dev.stop = ops.stop != nullptr ? ops.stop : +nothing;
    dev.send = ops.send;
    dev.poll = ops.poll;
    dev.pkt_service = ops.pkt_service;
    dev.ioctl = ops.ioctl;
    if (mac != nullptr) {
        std::memcpy(dev.mac_address, mac, OKU_ETH_ADDR_LEN);
        dev.add_header = DREBAddEthernetHeader;
    }
    return DREBRegister(&dev);
}

}  // namespace ossa_testing

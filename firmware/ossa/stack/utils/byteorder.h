// Network byte order. The core is little-endian: a 16- or 32-bit word read from a packet holds
// the network-order value, and these swap it to and from host order. Addresses stay in network
// order everywhere in the stack; only arithmetic on a field needs host order.
#pragma once

#include <cstdint>

constexpr uint16_t HNC16(uint16_t v) { return __builtin_bswap16(v); }
constexpr uint32_t HNC32(uint32_t v) { return __builtin_bswap32(v); }

// The network-order word of the dotted address a.b.c.d.
constexpr uint32_t IPN_ADDR(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return HNC32(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 | d);
}

constexpr uint32_t IPN_ANY = 0;
constexpr uint32_t IPN_BROADCAST = 0xFFFFFFFF;

constexpr uint8_t IPN_FIRST_OCTET(uint32_t ip) { return static_cast<uint8_t>(HNC32(ip) >> 24); }
constexpr bool IPN_MULTICAST(uint32_t ip) { return (IPN_FIRST_OCTET(ip) & 0xF0) == 0xE0; }   // 224/4
constexpr bool IPN_RESERVED(uint32_t ip) { return (IPN_FIRST_OCTET(ip) & 0xF0) == 0xF0; }    // 240/4
constexpr bool IPN_LOOPBACK(uint32_t ip) { return IPN_FIRST_OCTET(ip) == 127; }               // 127/8
// Neither an ICMP error nor an echo reply goes to (or about) such an address.
constexpr bool IPN_NOT_UNICAST(uint32_t ip)
{
    return ip == IPN_ANY || ip == IPN_BROADCAST || IPN_MULTICAST(ip) || IPN_RESERVED(ip) || IPN_LOOPBACK(ip);
}

// Address texts of JSON requests: MAC addresses as six colon-separated hex pairs, IPv4 addresses
// in dotted decimal. Both write what they convert and report a malformed text with -1.
#include <stdlib.h>
#include <string.h>

#include "apps/app_vornet_server/jsonserver/AnvlCfgServer.h"

int8_t AnvlAppUtils_hex2Num(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int8_t>(c - 'A' + 10);
    return -1;
}

int32_t AnvlAppUtils_macAddrAtoI(const char* text, uint8_t* macAddr)
{
    int32_t status = 0;
    for (int i = 0; i < 6; i++) {
        // A text that ends inside a group is malformed; nothing past its terminator is read.
        if (text[0] == '\0' || text[1] == '\0')
            return -1;
        const int8_t hi = AnvlAppUtils_hex2Num(text[0]);
        const int8_t lo = AnvlAppUtils_hex2Num(text[1]);
        if (hi < 0 || lo < 0)
            status = -1;
        macAddr[i] = static_cast<uint8_t>(((hi & 0xF) << 4) | (lo & 0xF));
        text += 2;
        if (i < 5) {
            if (*text != ':')
                return -1;
            text++;
        }
    }
    return status;
}

int32_t AnvlAppUtils_ipAddrAtoI(const char* text, uint8_t* ipAddr)
{
    for (int i = 0; i < 4; i++) {
        // Each number starts with a digit: "a.b.c.d" is not the address 0.0.0.0.
        if (*text < '0' || *text > '9')
            return -1;
        ipAddr[i] = static_cast<uint8_t>(strtoul(text, nullptr, 10));
        if (i == 3)
            break;
        const char* dot = strchr(text, '.');
        if (dot == nullptr)
            return -1;
        text = dot + 1;
    }
    return 0;
}

// Types every module of the switch driver shares: the switch type, the status codes and the
// MAC interface kinds of a port.
#pragma once

#include <stdint.h>

typedef enum Anvl_Type {
    ANVL_2G = 0,   // the 2-port switch
    ANVL_9G = 1,   // the 9-port switch
} Anvl_Type;

inline constexpr uint32_t ANVL_NUM_TYPES = 2;

enum : int32_t {
    ANVL_SOK = 0,
    ANVL_EFAIL = -1,
    ANVL_EBADARGS = -2,
    ANVL_EINVALIDPARAMS = -3,
    ANVL_EALLOC = -8,
    ANVL_EALREADYOPEN = -12,
    ANVL_ETABLEFULL = -16,
    ANVL_EVLANAWARE = -17,
    ANVL_ENOTFOUND = -18,
    ANVL_ENOVLAN = -19,
};

typedef enum AnvlMac_LayerType {
    ANVL_MAC_LAYER_GMII = 0,
    ANVL_MAC_LAYER_MII = 1,
} AnvlMac_LayerType;

typedef enum AnvlMac_SublayerType {
    ANVL_MAC_SUBLAYER_STANDARD = 0,
    ANVL_MAC_SUBLAYER_REDUCED = 1,
    ANVL_MAC_SUBLAYER_SERIAL = 2,
    ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN = 3,
    ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB = 4,
} AnvlMac_SublayerType;

#define ANVL_UTILS_ARRAYSIZE(x) (sizeof(x) / sizeof((x)[0]))

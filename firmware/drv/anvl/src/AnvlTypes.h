// Types every module of the switch driver shares: the switch type, the status codes and the
// MAC interface kinds of a port.
#pragma once

#include <stdint.h>

typedef enum Anvl_Type {
    ANVL_2G = 0,   // the 2-port switch
    ANVL_9G = 1,   // the 9-port switch
} Anvl_Type;

inline constexpr uint32_t ANVL_NUM_TYPES = 2;

// A flag of a command record, which another core may have written: kept as the byte it sent
// and true exactly when that byte is 1, so no other value is ever loaded as a bool. Same size
// and alignment as bool; written from a bool as 0 or 1.
struct Anvl_Bool {
    uint8_t byte;
    Anvl_Bool() = default;
    constexpr Anvl_Bool(bool value) : byte(value ? 1 : 0) {}
    constexpr operator bool() const { return byte == 1; }
};
static_assert(sizeof(Anvl_Bool) == 1 && alignof(Anvl_Bool) == 1);

enum : int32_t {
    ANVL_SOK = 0,
    ANVL_EFAIL = -1,
    ANVL_EBADARGS = -2,
    ANVL_EINVALIDPARAMS = -3,
    ANVL_EALLOC = -8,
    ANVL_EMALFORMEDIOCTL = -11,   // argument sizes do not match the command
    ANVL_EALREADYOPEN = -12,
    ANVL_ENOTPERMITTED = -13,
    ANVL_EUNSUPPORTEDCMD = -15,   // a lookup-engine command it does not carry out
    ANVL_ETABLEFULL = -16,
    ANVL_EVLANAWARE = -17,
    ANVL_ENOTFOUND = -18,
    ANVL_ENOVLAN = -19,
    ANVL_ENOPOLICER = -21,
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

// Status codes of the MDIO and PHY modules.
enum : int32_t {
    ANVL_ENOACK = -4,          // a PHY did not acknowledge a clause-45 read
    ANVL_ENOTSUPPORTED = -14,  // an operation the PHY driver does not offer
};

// A MAC port's interface and link: the three kinds of its MAC interface, and the speed and
// duplex asked for or found. Each is one byte in the records that carry it.
typedef enum AnvlMac_VariantType : uint8_t {
    ANVL_MAC_VARIANT_NONE = 0,
    ANVL_MAC_VARIANT_FORCED = 1,
} AnvlMac_VariantType;

typedef struct AnvlMacPort_Interface {
    uint8_t layerType;      // AnvlMac_LayerType
    uint8_t sublayerType;   // AnvlMac_SublayerType
    uint8_t variantType;    // AnvlMac_VariantType
} AnvlMacPort_Interface;

typedef enum Anvl_Speed : uint8_t {
    ANVL_SPEED_10MBIT = 0,
    ANVL_SPEED_100MBIT = 1,
    ANVL_SPEED_1GBIT = 2,
    ANVL_SPEED_2p5GBIT = 3,
    ANVL_SPEED_10GBIT = 4,
    ANVL_SPEED_AUTO = 5,
} Anvl_Speed;

typedef enum Anvl_Duplexity : uint8_t {
    ANVL_DUPLEX_HALF = 0,
    ANVL_DUPLEX_FULL = 1,
    ANVL_DUPLEX_AUTO = 2,
} Anvl_Duplexity;

typedef struct AnvlMacPort_LinkConfig {
    Anvl_Speed speed;
    Anvl_Duplexity duplexity;
} AnvlMacPort_LinkConfig;

typedef uint8_t Anvl_MacPort;   // 0-based MAC port number

#define ANVL_UTILS_ARRAYSIZE(x) (sizeof(x) / sizeof((x)[0]))

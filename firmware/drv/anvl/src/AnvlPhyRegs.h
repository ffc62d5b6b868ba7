// The IEEE 802.3 clause-22 registers of a PHY and the bits the PHY module and its drivers use,
// and the own registers of the boards' PHY parts, as their drivers, the board's PHY set-up, the
// virtual SoC's PHY models and the tests reach them.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

enum : uint32_t {
    ANVL_PHY_BMCR = 0,      // basic control
    ANVL_PHY_BMSR = 1,      // basic status
    ANVL_PHY_PHYIDR1 = 2,
    ANVL_PHY_PHYIDR2 = 3,
    ANVL_PHY_ANAR = 4,      // auto-negotiation advertisement
    ANVL_PHY_ANLPAR = 5,    // link partner ability
    ANVL_PHY_GBCR = 9,      // 1000BASE-T control
    ANVL_PHY_GBSR = 10,     // 1000BASE-T status
    ANVL_PHY_MMD_CTRL = 13, // MMD access: function and device
    ANVL_PHY_MMD_DATA = 14, // MMD access: address or data
    ANVL_PHY_GBESR = 15,    // extended status
};

inline constexpr uint16_t ANVL_PHY_BMCR_RESET = 1u << 15;
inline constexpr uint16_t ANVL_PHY_BMCR_LOOPBACK = 1u << 14;
inline constexpr uint16_t ANVL_PHY_BMCR_SPEED100 = 1u << 13;
inline constexpr uint16_t ANVL_PHY_BMCR_ANEN = 1u << 12;
inline constexpr uint16_t ANVL_PHY_BMCR_POWERDOWN = 1u << 11;
inline constexpr uint16_t ANVL_PHY_BMCR_ISOLATE = 1u << 10;
inline constexpr uint16_t ANVL_PHY_BMCR_RESTARTAN = 1u << 9;
inline constexpr uint16_t ANVL_PHY_BMCR_FULLDUPLEX = 1u << 8;
inline constexpr uint16_t ANVL_PHY_BMCR_SPEED1000 = 1u << 6;
inline constexpr uint16_t ANVL_PHY_BMCR_MODE_MASK = 0x6140;   // loopback, speed, duplex

inline constexpr uint16_t ANVL_PHY_BMSR_100FD = 1u << 14;
inline constexpr uint16_t ANVL_PHY_BMSR_100HD = 1u << 13;
inline constexpr uint16_t ANVL_PHY_BMSR_10FD = 1u << 12;
inline constexpr uint16_t ANVL_PHY_BMSR_10HD = 1u << 11;
inline constexpr uint16_t ANVL_PHY_BMSR_EXTSTATUS = 1u << 8;
inline constexpr uint16_t ANVL_PHY_BMSR_ANCOMPLETE = 1u << 5;
inline constexpr uint16_t ANVL_PHY_BMSR_ANABLE = 1u << 3;
inline constexpr uint16_t ANVL_PHY_BMSR_LINK = 1u << 2;

// Advertisement and partner ability share the layout.
inline constexpr uint16_t ANVL_PHY_AN_100FD = 1u << 8;
inline constexpr uint16_t ANVL_PHY_AN_100HD = 1u << 7;
inline constexpr uint16_t ANVL_PHY_AN_10FD = 1u << 6;
inline constexpr uint16_t ANVL_PHY_AN_10HD = 1u << 5;
inline constexpr uint16_t ANVL_PHY_AN_10_100_MASK = 0x01E0;

inline constexpr uint16_t ANVL_PHY_GBCR_1000FD = 1u << 9;
inline constexpr uint16_t ANVL_PHY_GBCR_1000HD = 1u << 8;
inline constexpr uint16_t ANVL_PHY_GBCR_1000_MASK = 0x0300;
inline constexpr uint16_t ANVL_PHY_GBSR_LP_1000FD = 1u << 11;
inline constexpr uint16_t ANVL_PHY_GBSR_LP_1000HD = 1u << 10;
inline constexpr uint16_t ANVL_PHY_GBESR_1000FD = 1u << 13;
inline constexpr uint16_t ANVL_PHY_GBESR_1000HD = 1u << 12;

// MMD access through registers 13 and 14: the function in bits 15..14, the device in 4..0.
inline constexpr OKU_Field ANVL_PHY_MMD_CTRL_FUNCTION = OKU_field(15, 14);
inline constexpr OKU_Field ANVL_PHY_MMD_CTRL_DEVAD = OKU_field(4, 0);
inline constexpr uint32_t ANVL_PHY_MMD_FUNC_ADDRESS = 0;
inline constexpr uint32_t ANVL_PHY_MMD_FUNC_DATA = 1;   // no post-increment
inline constexpr uint32_t ANVL_PHY_MMD_VENDOR = 31;

// The identifier: the OUI from register 2 and bits 15..10 of register 3.
inline constexpr OKU_Field ANVL_PHY_PHYIDR2_OUI_LSB = OKU_field(15, 10);
inline constexpr OKU_Field ANVL_PHY_PHYIDR2_MODEL = OKU_field(9, 4);
inline constexpr OKU_Field ANVL_PHY_PHYIDR2_REV = OKU_field(3, 0);
inline constexpr uint32_t ANVL_PHY_OUI_MSB_SHIFT = 6;

// The RGMII gigabit PHY's own registers, and its extended ones behind MMD device
// ANVL_PHY_MMD_VENDOR.
enum : uint32_t {
    ANVL_PHY_RGMII_PHYCR = 0x10,
    ANVL_PHY_RGMII_LEDCR1 = 0x18,
    ANVL_PHY_RGMII_CTRL = 0x1F,   // bit 15: global software reset
};
enum : uint32_t {
    ANVL_PHY_RGMII_EXT_TUNING = 0x02E,      // an analog tuning word, corrected on some straps
    ANVL_PHY_RGMII_EXT_RGMIICTL = 0x032,
    ANVL_PHY_RGMII_EXT_STRAP_STS = 0x06F,   // the straps the PHY latched at reset
    ANVL_PHY_RGMII_EXT_RGMIIDCTL = 0x086,   // transmit and receive delays
    ANVL_PHY_RGMII_EXT_LOOPBACK = 0x0FE,
    ANVL_PHY_RGMII_EXT_IMPEDANCE = 0x170,
    ANVL_PHY_RGMII_EXT_GPIO_MUX = 0x172,
};
inline constexpr OKU_Field ANVL_PHY_RGMII_LEDCR1_LED3 = OKU_field(15, 12);          // LED 3's function
inline constexpr OKU_Field ANVL_PHY_RGMII_EXT_RGMIICTL_DELAYS = OKU_field(1, 0);    // tx and rx clock delays on
inline constexpr OKU_Field ANVL_PHY_RGMII_EXT_GPIO_MUX_GPIO0 = OKU_field(3, 0);     // GPIO 0's function
inline constexpr OKU_Field ANVL_PHY_RGMII_EXT_TUNING_TRIM = OKU_field(2, 0);
inline constexpr uint16_t ANVL_PHY_RGMII_EXT_STRAP_STS_TUNE = 1u << 10;   // the strap whose tuning word needs correcting

// The quad QSGMII PHY: register 31 selects the page of registers 16..30; the micro command
// register is on the micro page.
enum : uint32_t {
    ANVL_PHY_QUAD_PAGE = 31,
    ANVL_PHY_QUAD_MICRO_CMD = 18,
};
inline constexpr uint16_t ANVL_PHY_QUAD_PAGE_STD = 0;
inline constexpr uint16_t ANVL_PHY_QUAD_PAGE_MICRO = 0x10;

// The 100 Mbit/s RMII PHY's control registers.
enum : uint32_t {
    ANVL_PHY_FAST_CR1 = 0x09,
    ANVL_PHY_FAST_PHYCR = 0x19,
};

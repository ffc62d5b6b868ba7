// The board's Ethernet wiring, in one place: for each MAC port of the 9-port switch the PHY the
// board puts on it, the interface between them and the PHY's address on the switch's MDIO bus;
// the 2-port switch's one PHY. The board's port modes and PHY set-up read it here, and so do the
// virtual SoC's PHYs, the test images and the tests. Data only.
#pragma once

#include <stdint.h>

// Interface-mode codes of a switch port.
enum : int32_t {
    BOARD_ETH_GMII = 0,
    BOARD_ETH_RMII = 1,
    BOARD_ETH_RGMII = 2,
    BOARD_ETH_SGMII = 3,
    BOARD_ETH_QSGMII = 4,
    BOARD_ETH_XFI = 5,
    BOARD_ETH_QSGMII_SUB = 6,   // a further port of a QSGMII link whose first port is QSGMII
};

// The PHY parts on the board.
enum Board_EthPhyPart : uint8_t {
    BOARD_ETH_PHY_GIGABIT_RGMII,   // a single-port gigabit PHY on an RGMII interface
    BOARD_ETH_PHY_QUAD_QSGMII,     // one port of the quad PHY behind the QSGMII link
};

struct Board_EthPort {
    int32_t mode;            // the port's interface-mode code
    Board_EthPhyPart phy;    // the part on the port
    uint8_t phyAddr;         // its address on the switch's MDIO bus
};

inline constexpr uint32_t BOARD_ANVL9G_PORTS = 8;

// The 9-port switch's MAC ports 0..7 (numbered as the firmware numbers them).
inline constexpr Board_EthPort Board_anvl9gPorts[BOARD_ANVL9G_PORTS] = {
    {BOARD_ETH_RGMII, BOARD_ETH_PHY_GIGABIT_RGMII, 12},
    {BOARD_ETH_QSGMII, BOARD_ETH_PHY_QUAD_QSGMII, 16},
    {BOARD_ETH_RGMII, BOARD_ETH_PHY_GIGABIT_RGMII, 0},
    {BOARD_ETH_RGMII, BOARD_ETH_PHY_GIGABIT_RGMII, 3},
    {BOARD_ETH_QSGMII_SUB, BOARD_ETH_PHY_QUAD_QSGMII, 17},
    {BOARD_ETH_QSGMII_SUB, BOARD_ETH_PHY_QUAD_QSGMII, 18},
    {BOARD_ETH_QSGMII_SUB, BOARD_ETH_PHY_QUAD_QSGMII, 19},
    {BOARD_ETH_RGMII, BOARD_ETH_PHY_GIGABIT_RGMII, 15},
};

// The 2-port switch's PHY (gigabit, RGMII, not on a wire) on that switch's MDIO bus.
inline constexpr uint8_t BOARD_ANVL2G_PHY_ADDR = 0;

// How many of the 9-port switch's ports carry that part.
constexpr uint32_t Board_anvl9gPhyCount(Board_EthPhyPart part)
{
    uint32_t n = 0;
    for (const Board_EthPort& p : Board_anvl9gPorts)
        n += p.phy == part ? 1 : 0;
    return n;
}

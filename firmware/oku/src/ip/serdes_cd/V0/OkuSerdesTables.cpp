// The SerDes register tables this firmware's boards use: the two-lane layout's QSGMII tables
// at the 100 MHz and 19.2 MHz reference clocks. Each entry is one 16-bit half of a register,
// applied as one 32-bit read, the half replaced, one 32-bit write; entries stay separate
// writes in table order, also where two of them name the two halves of one register.
#include "oku/src/ip/serdes_cd/V0/OkuSerdes.h"

#include <stddef.h>

namespace {

using W = OKU_SerdesFieldWrite;
constexpr uint8_t L = 0, H = 1;

constexpr W kCs100QsgmiiCmnPll[] = {{0x094, L, 0x2085}, {0x0a0, L, 0x0000}, {0x0c4, L, 0x0800}};

// Shared by the 100 MHz and the 19.2 MHz clocks.
constexpr W kCsQsgmiiLn[] = {
    {0x4000, L, 0xfc08}, {0x4008, L, 0x0252}, {0x404c, L, 0x0004}, {0x4060, L, 0x0ffe}, {0x4074, L, 0x0011},
    {0x407c, H, 0x5233}, {0x40d4, L, 0x0000}, {0x4110, L, 0x0089}, {0x411c, L, 0x3c3c}, {0x4124, L, 0x3222},
    {0x4124, H, 0x0000}, {0x4130, L, 0x8422}, {0x4180, L, 0x4111}, {0x4180, H, 0x4111}, {0x4188, L, 0x0002},
    {0x41c0, H, 0x9595}, {0x41d0, L, 0x0186}, {0x41d0, H, 0x0186}, {0x41d4, L, 0x0186}, {0x41d4, H, 0x0186},
    {0x41d8, L, 0x0186}, {0x4210, L, 0x0861}, {0x4210, H, 0x07e0}, {0x4214, L, 0x079e}, {0x4214, H, 0x071d},
    {0x4250, L, 0x03f5}, {0x429c, H, 0x0c01}, {0x42a0, L, 0x3c40}, {0x42a0, H, 0x1c04}, {0x42c0, H, 0x0033},
    {0x42e0, H, 0x0660}, {0x42f8, L, 0x00d5}, {0x42fc, L, 0x0b6d}, {0x433c, L, 0x0102}, {0x433c, H, 0x0002},
};
static_assert(sizeof kCsQsgmiiLn / sizeof kCsQsgmiiLn[0] == 35);

constexpr W kCs19p2QsgmiiCmn[] = {{0x0d8, H, 0x0017}, {0x0dc, L, 0x0270}, {0x130, L, 0x0000}};

constexpr W kCs19p2QsgmiiCmnPll[] = {
    {0x084, H, 0x0104}, {0x088, L, 0x6aab}, {0x090, L, 0x000e}, {0x090, H, 0x1104},
    {0x094, L, 0x1104}, {0x09c, H, 0x0000}, {0x0a0, L, 0x0000}, {0x0a0, H, 0x0581},
    {0x0b8, H, 0x0027}, {0x0bc, L, 0x0060}, {0x0c4, L, 0x0000}, {0x0c4, H, 0x0040},
};

void writeHalf(uint32_t addr, uint8_t high, uint16_t value)
{
    const OKU_Field half = high != 0 ? OKU_SERDES_HALF_HIGH : OKU_SERDES_HALF_LOW;
    OKU_regWrite32(addr, (OKU_regRead32(addr) & ~half.mask) | OKU_fieldMake(value, half));
}

template <size_t N>
void apply(const W (&table)[N], uint32_t base)
{
    for (const W& w : table)
        writeHalf(base + w.offset, w.high, w.value);
}

}  // namespace

void oku_yop16m_cs_refclk100MHz_20b_QSGMII_cmn_pll(uint32_t baseAddr) { apply(kCs100QsgmiiCmnPll, baseAddr); }
void oku_yop16m_cs_refclk100MHz_20b_QSGMII_ln(uint32_t baseAddr, uint32_t laneNum)
{
    apply(kCsQsgmiiLn, baseAddr + OKU_SERDES_LANE_TABLE_STRIDE * laneNum);
}
void oku_yop16m_cs_refclk19p2MHz_20b_QSGMII_cmn(uint32_t baseAddr) { apply(kCs19p2QsgmiiCmn, baseAddr); }
void oku_yop16m_cs_refclk19p2MHz_20b_QSGMII_cmn_pll(uint32_t baseAddr) { apply(kCs19p2QsgmiiCmnPll, baseAddr); }
void oku_yop16m_cs_refclk19p2MHz_20b_QSGMII_ln(uint32_t baseAddr, uint32_t laneNum)
{
    apply(kCsQsgmiiLn, baseAddr + OKU_SERDES_LANE_TABLE_STRIDE * laneNum);
}

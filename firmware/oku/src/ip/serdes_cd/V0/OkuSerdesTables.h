// The SerDes register tables as data: each table a constexpr list of 16-bit field writes,
// applied by the table functions of OkuSerdes.h in list order. An entry whose offset lies in
// the lane space (from OKU_SERDES_LANE_SPACE) is a lane register, moved by 0x400 per lane; any
// other entry is a common register, written unmoved whatever the lane.
//
// Tables that are one another's twins are built from one list here, so the relation holds by
// construction: equal tables share a list, the PLL 1 tables are their PLL 0 lists moved, and
// the tables that differ from a sibling in named entries are that sibling with those entries
// changed. The lists marked "entries of our choosing" hold values picked for this firmware
// within the register range, the entry count and the low/high split their table has; the rest
// are the values the SerDes needs.
#pragma once

#include <array>
#include <stddef.h>
#include <stdint.h>

#include "oku/src/ip/serdes_cd/V0/OkuSerdes.h"

namespace okuSerdesTables {

using W = OKU_SerdesFieldWrite;
template <size_t N>
using Table = std::array<W, N>;
inline constexpr uint8_t L = 0, H = 1;

// A copy of `t` whose entry for `offset` and `half` holds `value`.
template <size_t N>
constexpr Table<N> withValue(Table<N> t, uint16_t offset, uint8_t half, uint16_t value)
{
    for (W& w : t)
        if (w.offset == offset && w.high == half)
            w.value = value;
    return t;
}

// ---- two-lane (cs) layout ----

inline constexpr Table<3> kCs100SgmiiQsgmiiCmnPll =
    std::to_array<W>({{0x094, L, 0x2085}, {0x0a0, L, 0x0000}, {0x0c4, L, 0x0800}});

// The QSGMII lane table, the same at 100 MHz and 19.2 MHz.
inline constexpr Table<35> kCsQsgmiiLn = std::to_array<W>({
    {0x4000, L, 0xfc08}, {0x4008, L, 0x0252}, {0x404c, L, 0x0004}, {0x4060, L, 0x0ffe}, {0x4074, L, 0x0011},
    {0x407c, H, 0x5233}, {0x40d4, L, 0x0000}, {0x4110, L, 0x0089}, {0x411c, L, 0x3c3c}, {0x4124, L, 0x3222},
    {0x4124, H, 0x0000}, {0x4130, L, 0x8422}, {0x4180, L, 0x4111}, {0x4180, H, 0x4111}, {0x4188, L, 0x0002},
    {0x41c0, H, 0x9595}, {0x41d0, L, 0x0186}, {0x41d0, H, 0x0186}, {0x41d4, L, 0x0186}, {0x41d4, H, 0x0186},
    {0x41d8, L, 0x0186}, {0x4210, L, 0x0861}, {0x4210, H, 0x07e0}, {0x4214, L, 0x079e}, {0x4214, H, 0x071d},
    {0x4250, L, 0x03f5}, {0x429c, H, 0x0c01}, {0x42a0, L, 0x3c40}, {0x42a0, H, 0x1c04}, {0x42c0, H, 0x0033},
    {0x42e0, H, 0x0660}, {0x42f8, L, 0x00d5}, {0x42fc, L, 0x0b6d}, {0x433c, L, 0x0102}, {0x433c, H, 0x0002},
});

// The 19.2 MHz common table, the same for SGMII and QSGMII.
inline constexpr Table<3> kCs19p2Cmn = std::to_array<W>({{0x0d8, H, 0x0017}, {0x0dc, L, 0x0270}, {0x130, L, 0x0000}});

inline constexpr Table<12> kCs19p2QsgmiiCmnPll = std::to_array<W>({
    {0x084, H, 0x0104}, {0x088, L, 0x6aab}, {0x090, L, 0x000e}, {0x090, H, 0x1104},
    {0x094, L, 0x1104}, {0x09c, H, 0x0000}, {0x0a0, L, 0x0000}, {0x0a0, H, 0x0581},
    {0x0b8, H, 0x0027}, {0x0bc, L, 0x0060}, {0x0c4, L, 0x0000}, {0x0c4, H, 0x0040},
});

// The SGMII one writes the QSGMII one's third entry twice.
constexpr Table<13> csSgmii19p2CmnPll()
{
    Table<13> t = {};
    for (size_t i = 0, j = 0; i < kCs19p2QsgmiiCmnPll.size(); ++i) {
        t[j++] = kCs19p2QsgmiiCmnPll[i];
        if (i == 2)
            t[j++] = kCs19p2QsgmiiCmnPll[i];
    }
    return t;
}
inline constexpr Table<13> kCs19p2SgmiiCmnPll = csSgmii19p2CmnPll();

// The 156.25 MHz common table, the same for SGMII, XAUI and XFI.
inline constexpr Table<2> kCs156Cmn = std::to_array<W>({{0x0dc, L, 0x017f}, {0x130, L, 0x6000}});

// The 156.25 MHz common PLL table, the same for SGMII and XAUI.
inline constexpr Table<7> kCs156SgmiiXauiCmnPll = std::to_array<W>({
    {0x084, H, 0x001c}, {0x094, L, 0x2106}, {0x09c, L, 0x1003}, {0x0a0, L, 0x0000},
    {0x0b8, H, 0x0027}, {0x0bc, L, 0x0062}, {0x0c4, L, 0x0800},
});

inline constexpr Table<9> kCs156XfiCmnPll = std::to_array<W>({
    {0x084, H, 0x0021}, {0x090, H, 0x2106}, {0x094, L, 0x2106}, {0x09c, L, 0x1002}, {0x09c, H, 0x0000},
    {0x0a0, L, 0x0000}, {0x0b8, H, 0x0027}, {0x0bc, L, 0x0062}, {0x0c4, L, 0x0800},
});

// SGMII lane table at 156.25 MHz: entries of our choosing (18 low, 12 high halves).
inline constexpr Table<30> kCs156SgmiiLn = std::to_array<W>({
    {0x4004, L, 0x0010}, {0x4008, L, 0x0252}, {0x404c, L, 0x0004}, {0x4060, L, 0x0ffe}, {0x4070, H, 0x0104},
    {0x4074, L, 0x0011}, {0x407c, H, 0x5234}, {0x40d4, L, 0x0000}, {0x4110, L, 0x0089}, {0x411c, L, 0x3c3c},
    {0x4124, L, 0x3222}, {0x4124, H, 0x0000}, {0x4130, L, 0x8422}, {0x4180, L, 0x4111}, {0x4180, H, 0x4111},
    {0x4188, L, 0x0002}, {0x41c0, H, 0x9595}, {0x41d0, L, 0x0186}, {0x41d0, H, 0x0186}, {0x4210, L, 0x0861},
    {0x4210, H, 0x07e0}, {0x4250, L, 0x03f5}, {0x429c, H, 0x0c01}, {0x42a0, L, 0x3c40}, {0x42a0, H, 0x1c04},
    {0x42c0, H, 0x0033}, {0x42e0, H, 0x0660}, {0x42f8, L, 0x00d5}, {0x433c, L, 0x0102}, {0x433c, H, 0x0002},
});

// At 19.2 MHz the SGMII lane table differs from the 156.25 MHz one in two high halves.
inline constexpr Table<30> kCs19p2SgmiiLn =
    withValue(withValue(kCs156SgmiiLn, 0x4070, H, 0x5233), 0x407c, H, 0x5233);

// At 100 MHz it is the 19.2 MHz one without those two entries.
constexpr Table<28> csSgmii100Ln()
{
    Table<28> t = {};
    size_t j = 0;
    for (const W& w : kCs19p2SgmiiLn)
        if (!(w.high == H && (w.offset == 0x4070 || w.offset == 0x407c)))
            t[j++] = w;
    return t;
}
inline constexpr Table<28> kCs100SgmiiLn = csSgmii100Ln();

// XAUI lane table at 156.25 MHz: entries of our choosing (18 low, 13 high halves).
inline constexpr Table<31> kCs156XauiLn = std::to_array<W>({
    {0x4004, L, 0x0010}, {0x4008, L, 0x0252}, {0x404c, L, 0x0004}, {0x4060, L, 0x0ffe}, {0x4070, H, 0x0104},
    {0x4074, L, 0x0013}, {0x407c, H, 0x5234}, {0x40d4, L, 0x0000}, {0x4110, L, 0x0089}, {0x411c, L, 0x3c3c},
    {0x4124, L, 0x3222}, {0x4124, H, 0x0000}, {0x4130, L, 0x8422}, {0x4180, L, 0x4111}, {0x4180, H, 0x4111},
    {0x4188, L, 0x0002}, {0x41c0, H, 0x9595}, {0x41d0, L, 0x0186}, {0x41d0, H, 0x0186}, {0x41d4, H, 0x0186},
    {0x4210, L, 0x0861}, {0x4210, H, 0x07e0}, {0x4250, L, 0x03f5}, {0x429c, H, 0x0c01}, {0x42a0, L, 0x3c40},
    {0x42a0, H, 0x1c04}, {0x42c0, H, 0x0033}, {0x42e0, H, 0x0660}, {0x42f8, L, 0x00d5}, {0x433c, L, 0x0102},
    {0x433c, H, 0x0002},
});

// XFI lane table at 156.25 MHz: entries of our choosing (23 low, 16 high halves).
inline constexpr Table<39> kCs156XfiLn = std::to_array<W>({
    {0x4000, L, 0xfc08}, {0x4004, L, 0x0010}, {0x4008, L, 0x0252}, {0x404c, L, 0x0004}, {0x4060, L, 0x0ffe},
    {0x4070, H, 0x0104}, {0x4074, L, 0x0011}, {0x407c, H, 0x5234}, {0x40d4, L, 0x0000}, {0x40d4, H, 0x0002},
    {0x4110, L, 0x0089}, {0x411c, L, 0x3c3c}, {0x4124, L, 0x3222}, {0x4124, H, 0x0000}, {0x4130, L, 0x8422},
    {0x4130, H, 0x0004}, {0x4180, L, 0x4111}, {0x4180, H, 0x4111}, {0x4188, L, 0x0002}, {0x41c0, H, 0x9595},
    {0x41d0, L, 0x0186}, {0x41d0, H, 0x0186}, {0x41d4, L, 0x0186}, {0x41d4, H, 0x0186}, {0x41d8, L, 0x0186},
    {0x4210, L, 0x0861}, {0x4210, H, 0x07e0}, {0x4214, L, 0x079e}, {0x4214, H, 0x071d}, {0x4250, L, 0x03f5},
    {0x429c, H, 0x0c01}, {0x42a0, L, 0x3c40}, {0x42a0, H, 0x1c04}, {0x42c0, H, 0x0033}, {0x42e0, H, 0x0660},
    {0x42f8, L, 0x00d5}, {0x42fc, L, 0x0b6d}, {0x433c, L, 0x0102}, {0x433c, H, 0x0002},
});

// ---- four-lane (ct) layout ----

// The lane entries of the QSGMII common table; the SGMII and XAUI ones are built from them.
inline constexpr Table<20> kCtQsgmiiCmn = std::to_array<W>({
    {0x4200, L, 0x00f3}, {0x4204, L, 0x04a2}, {0x4204, H, 0x04a2}, {0x8000, L, 0x091d}, {0x8004, L, 0x0900},
    {0x8004, H, 0x0100}, {0x4098, L, 0x0000}, {0x418c, L, 0x0003}, {0x8210, H, 0x03c7}, {0x8214, L, 0x01c7},
    {0x83c0, L, 0x0000}, {0x82e0, H, 0x0019}, {0x82e4, L, 0x0019}, {0x83c8, H, 0x0098}, {0x83c4, L, 0x0c01},
    {0x83c4, H, 0x0000}, {0x83e8, H, 0x0000}, {0x83e8, L, 0x0010}, {0x83d0, L, 0x1001}, {0x8100, L, 0x018c},
});

// SGMII: three common registers first, then the QSGMII entries with 0x418c low = 0x00b3.
constexpr Table<23> ctSgmiiCmn()
{
    Table<23> t = {{{0x3c0, H, 0x3700}, {0x204, H, 0x0008}, {0x214, H, 0x0008}}};
    const Table<20> lanes = withValue(kCtQsgmiiCmn, 0x418c, L, 0x00b3);
    for (size_t i = 0; i < lanes.size(); ++i)
        t[3 + i] = lanes[i];
    return t;
}
inline constexpr Table<23> kCtSgmiiCmn = ctSgmiiCmn();

// XAUI: the QSGMII entries without 0x418c, 0x82e0 and 0x82e4, 0x83e8 low = 0x0031, and the
// last entry written into the high half of 0x8100.
constexpr Table<17> ctXauiCmn()
{
    Table<17> t = {};
    size_t j = 0;
    for (const W& w : withValue(kCtQsgmiiCmn, 0x83e8, L, 0x0031))
        if (w.offset != 0x418c && w.offset != 0x82e0 && w.offset != 0x82e4)
            t[j++] = w;
    t[j - 1].high = H;
    return t;
}
inline constexpr Table<17> kCtXauiCmn = ctXauiCmn();

// The clock-related tables: one list of fields, with the values of the clock where they
// differ; the values both clocks share are entries of our choosing.
struct ClockValues {
    uint16_t div, frac, pll, tune, vcoCal, lanePll, laneCal;
};
constexpr Table<23> clockRelated(const ClockValues& v)
{
    return std::to_array<W>({
        {0x044, L, 0x0001},  {0x048, H, 0x0300},   {0x054, L, v.div},    {0x058, L, v.frac},
        {0x064, L, v.div},   {0x068, L, v.frac},   {0x0a0, L, 0x0004},   {0x0a0, H, 0x0040},
        {0x0c8, L, v.pll},   {0x0c8, H, v.pll},    {0x0d4, L, 0x0c00},   {0x0e8, L, 0x0012},
        {0x0e8, H, 0x0002},  {0x208, L, 0x0001},   {0x208, H, 0x0080},   {0x228, L, v.tune},
        {0x234, L, 0x0019},  {0x250, L, v.vcoCal}, {0x4244, H, v.laneCal}, {0x8088, L, 0x0001},
        {0x8088, H, v.lanePll}, {0x8090, L, 0x0010}, {0x8098, H, v.lanePll},
    });
}
inline constexpr Table<23> kCt19p2ClockRelated = clockRelated({0x0027, 0x00a1, 0x0060, 0x0240, 0x0137, 0x0060, 0x0780});
// At 156.25 MHz one more entry comes first.
constexpr Table<24> ct156ClockRelated()
{
    Table<24> t = {{{0x040, H, 0x000a}}};
    const Table<23> rest = clockRelated({0x0028, 0x00a4, 0x0062, 0x024a, 0x0132, 0x0062, 0x07a2});
    for (size_t i = 0; i < rest.size(); ++i)
        t[1 + i] = rest[i];
    return t;
}
inline constexpr Table<24> kCt156ClockRelated = ct156ClockRelated();

// PLL 0 for every VCO: the same five fields at each clock.
constexpr Table<5> allVco(uint16_t ref, uint16_t refHigh, uint16_t div)
{
    return std::to_array<W>({{0x128, L, 0x0004}, {0x108, L, ref}, {0x108, H, refHigh}, {0x10c, L, div}, {0x104, L, 0x0003}});
}
inline constexpr Table<1> kCt100AllVco = std::to_array<W>({{0x104, L, 0x0003}});
inline constexpr Table<5> kCt19p2AllVco = allVco(0x00c0, 0x0004, 0x0260);
inline constexpr Table<5> kCt156XauiAllVco = allVco(0x061b, 0x0019, 0x1354);

// PLL 0 for one VCO: the feedback divider as integer and 16-bit fraction (0x120), the rest of
// the loop settings.
struct VcoValues {
    uint16_t divInt, divFrac, divHigh, ctrl, ref, lock;
};
constexpr Table<11> vco(const VcoValues& v)
{
    return std::to_array<W>({
        {0x348, L, 0x0509}, {0x348, H, 0x0f00}, {0x34c, L, 0x0f08}, {0x120, L, v.divInt},
        {0x120, H, v.divFrac}, {0x124, L, 0x0002}, {0x124, H, v.divHigh}, {0x340, L, v.ctrl},
        {0x110, L, v.ref}, {0x138, L, v.lock}, {0x13c, L, v.lock},
    });
}
inline constexpr Table<11> kCt19p2Vco6p25G = vco({0x0145, 0x8555, 0x00da, 0x3102, 0x0260, 0x0099});
inline constexpr Table<11> kCt19p2Vco10G = vco({0x0104, 0x6aab, 0x00ae, 0x0012, 0x0260, 0x0099});
inline constexpr Table<11> kCt156XauiVco6p25G = vco({0x0028, 0x0000, 0x001c, 0x3102, 0x1354, 0x0138});

// PLL 1 has PLL 0's registers moved: by 0x80 among 0x100-0x13f, by 0x40 among 0x340-0x34f.
template <size_t N>
constexpr Table<N> pll1(Table<N> t)
{
    for (W& w : t)
        w.offset = static_cast<uint16_t>(w.offset + (w.offset < 0x340 ? 0x80 : 0x40));
    return t;
}
inline constexpr Table<1> kCt100AllVcoPll1 = pll1(kCt100AllVco);
inline constexpr Table<5> kCt19p2AllVcoPll1 = pll1(kCt19p2AllVco);
inline constexpr Table<5> kCt156XauiAllVcoPll1 = pll1(kCt156XauiAllVco);
inline constexpr Table<11> kCt19p2Vco6p25GPll1 = pll1(kCt19p2Vco6p25G);
inline constexpr Table<11> kCt19p2Vco10GPll1 = pll1(kCt19p2Vco10G);
inline constexpr Table<11> kCt156XauiVco6p25GPll1 = pll1(kCt156XauiVco6p25G);

}  // namespace okuSerdesTables

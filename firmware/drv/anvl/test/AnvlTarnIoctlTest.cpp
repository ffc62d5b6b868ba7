// The lookup engine through the command entry on the model: every row of the size table, the
// open's defaults, the commands' refusals of out-of-range ports and counts, policers with
// shared classifiers and their undo, the global policing control, and the dumps.
#include <array>
#include <cstring>
#include <string>

#include "drv/anvl/src/AnvlTarnPriv.h"
#include "drv/anvl/test/AnvlInstance.h"
#include "oku/src/OkuEthFrame.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

// Gives the tests the model's registers and table words directly, so they can check what a command
// really wrote and not only what the driver reports back.
vsoc::LookupEngine& le9()
{
    return vsoc::probe::lookupEngine9g();
}

// SetUp stops short of opening the engine, so that a test can change cfg first. Each test that
// needs the driver calls open() itself.
class AnvlTarnIoctlTest : public AnvlInstanceTest {
protected:
    void SetUp() override
    {
        AnvlInstanceTest::SetUp();
        le9().reset();
        AnvlTarn_initParams(&cfg);
    }
    void TearDown() override
    {
        // The handle may be null here: one test never opens the engine, and those that reopen it
        // in a loop close it themselves and clear the pointer.
        if (h->tarn != nullptr)
            EXPECT_EQ(AnvlTarn_close(h->tarn), ANVL_SOK);
        h->tarn = nullptr;
        AnvlInstanceTest::TearDown();
    }
    void open()
    {
        h->tarn = AnvlTarn_open(ANVL_9G, &cfg);
        ASSERT_NE(h->tarn, nullptr);
        // Output from the open is thrown away, because several tests compare the whole of printed
        // or traced with an exact string.
        printed.clear();
        traced.clear();
    }
    // Takes both sizes from the record types, so the types passed must be those of the command. A
    // wrong one fails the size check with ANVL_EMALFORMEDIOCTL before the command runs. The core
    // defaults to the firmware's own; client tests pass kClientA.
    template <class In, class Out>
    int32_t cmd(uint32_t id, const In& in, Out& out, uint32_t core = kSelfCore)
    {
        return ioctl(core, id, &in, sizeof in, &out, sizeof out);
    }
    // For commands whose row has no output record. With one that has, the null output would be
    // refused as malformed.
    template <class In>
    int32_t cmdIn(uint32_t id, const In& in, uint32_t core = kSelfCore)
    {
        return ioctl(core, id, &in, sizeof in, nullptr, 0);
    }
    // With the defaults, the policer only classifies: no thread and no peak rate. The out record
    // is the caller's, and some tests read its indexes even after a refused creation.
    int32_t setPolicer(const AnvlTarn_PolicerMatchParams& match, AnvlTarn_SetPolicerEntryOutArgs& out,
                       bool thread = false, uint32_t threadId = 0, uint32_t peak = 0)
    {
        AnvlTarn_SetPolicerEntryInArgs in = {};
        in.policerMatch = match;
        in.threadIdEnable = thread;
        in.threadId = threadId;
        in.peakRateInBitsPerSec = peak;
        return cmd(ANVL_TARN_IOCTL_SET_POLICER, in, out);
    }
    // Sets two criteria at once. The same ethertype on ports 1 and 2 therefore gives two policers
    // that share one ethertype entry in the table, which the sharing and deletion tests build on.
    static AnvlTarn_PolicerMatchParams etherTypeOnPort(uint32_t etherType, uint32_t port)
    {
        AnvlTarn_PolicerMatchParams m = {};
        m.policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_ETHERTYPE | ANVL_TARN_POLICER_MATCH_PORT;
        m.etherType.etherType = etherType;
        m.portNum = port;
        return m;
    }

    // No policer holds anything and no table entry is in use.
    static void expectNothingCreated(const std::string& what)
    {
        // Looks at the whole engine, so it holds only while nothing else has been created in the
        // test. All eight configuration words and the thread map are compared, since a half-undone
        // creation could leave any one of them set.
        for (unsigned i = 0; i < 96; ++i) {
            const vsoc::LookupEngine::Policer& p = le9().policer(i);
            ASSERT_EQ(p.cfg, (std::array<uint32_t, 8>{})) << what << ": policer " << i;
            ASSERT_EQ(le9().threadMap(i), 0u) << what << ": thread map " << i;
        }
        // The second word of an entry carries its type in bits 29:28, and a cleared entry has the
        // whole word at zero.
        for (unsigned i = 0; i < le9().entries(); ++i) ASSERT_EQ(le9().entry(i)[1], 0u) << what << ": entry " << i;
    }

    // Filled with the driver's defaults in SetUp. Changes count only when made before open(),
    // which hands it to the driver.
    AnvlTarn_Config cfg;
};

// The command records' sizes, as the command interface fixes them.
struct SizeRow {
    // A size of 0 means the command has no record on that side, and then neither the size nor the
    // pointer is checked.
    uint32_t cmd, in, out;
};
// The sizes are written as numbers rather than with sizeof, so that a change to a record's layout
// fails here instead of silently changing the interface. There is no row for 0x20021, which the
// test below expects to be unsupported.
constexpr SizeRow kSizes[] = {
    {0x20000, 24, 4},  {0x20001, 24, 4},   {0x20002, 32, 4},  {0x20003, 3, 4},    {0x20004, 8, 4},
    {0x20005, 20, 4},  {0x20006, 4, 4},    {0x20007, 12, 20}, {0x20008, 16, 16},  {0x20009, 8, 28},
    {0x2000a, 12, 0},  {0x2000b, 8, 0},    {0x2000c, 3, 0},   {0x2000d, 8, 0},    {0x2000e, 20, 0},
    {0x2000f, 4, 0},   {0x20010, 144, 36}, {0x20011, 128, 88}, {0x20012, 132, 0}, {0x20013, 0, 0},
    {0x20014, 0, 0},   {0x20015, 132, 3},  {0x20016, 80, 0},  {0x20017, 56, 0},   {0x20018, 4, 0},
    {0x20019, 0, 0},   {0x2001a, 1, 0},    {0x2001b, 0, 1},   {0x2001c, 8, 0},    {0x2001d, 152, 0},
    {0x2001e, 12, 0},  {0x2001f, 0, 0},    {0x20020, 144, 88}, {0x20022, 4, 0},   {0x20023, 136, 88},
    {0x20024, 12, 12}, {0x20025, 0, 0},    {0x20026, 0, 0},   {0x20027, 16, 0},   {0x20028, 0, 152},
    {0x20029, 4, 1},   {0x2002a, 0, 12},   {0x2002b, 0, 0},   {0x2002c, 0, 16},   {0x2002d, 4, 0},
    {0x2002e, 128, 88},
};

TEST_F(AnvlTarnIoctlTest, EveryRowOfTheSizeTableRefusesAnyOtherSizeAndAMissingRecord)
{
    open();
    // The largest record is 152 bytes, so even the size that is one too large stays inside these
    // buffers.
    alignas(8) static uint8_t inBuf[256], outBuf[256];
    for (const SizeRow& r : kSizes) {
        // The table is indexed by the command's distance from the base. Comparing row.cmd as well
        // catches a row that was left out or put in the wrong place, which would shift all rows
        // after it.
        const AnvlTarn_IoctlValidateEntry& row = AnvlTarnIoctlInfo[r.cmd - ANVL_IOCTL_TARN_BASE];
        EXPECT_EQ(row.cmd, r.cmd);
        EXPECT_EQ(row.inArgsSize, r.in) << std::hex << r.cmd;
        EXPECT_EQ(row.outArgsSize, r.out) << std::hex << r.cmd;
        // The trace names the command in decimal: 0x20000 appears as 131072. The text has no line
        // end, and the comparison below is exact.
        const std::string malformed = "AnvlTarn_validateIoctl: ANVLTARN:Malformed IOCTL:" + std::to_string(r.cmd);
        // Each row breaks one thing and keeps the rest right. For 0x20010 (144 in, 36 out) that is
        // 145 in, 143 in, no input, 37 out and no output. applies skips the rows of a side without
        // a record, where r.in - 1 would also wrap around.
        const struct {
            const void* in;
            uint32_t inSize;
            void* out;
            uint32_t outSize;
            bool applies;
        } bad[] = {
            {inBuf, r.in + 1, outBuf, r.out, r.in != 0},
            {inBuf, r.in - 1, outBuf, r.out, r.in != 0},
            {nullptr, r.in, outBuf, r.out, r.in != 0},
            {inBuf, r.in, outBuf, r.out + 1, r.out != 0},
            {inBuf, r.in, nullptr, r.out, r.out != 0},
        };
        for (const auto& b : bad) {
            if (!b.applies)
                continue;
            traced.clear();
            EXPECT_EQ(ioctl(kSelfCore, r.cmd, b.in, b.inSize, b.out, b.outSize), ANVL_EMALFORMEDIOCTL)
                << std::hex << r.cmd << " " << b.inSize << " " << b.outSize;
            EXPECT_EQ(traced, malformed);
        }
    }
    // Commands without records take anything, nullptr included.
    EXPECT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_DUMP_TABLE, nullptr, 77, nullptr, 5), ANVL_SOK);
    traced.clear();
    // The gap inside the table, the first number after its last row, and one far beyond it.
    for (uint32_t unsupported : {0x20021u, 0x2002fu, 0x2ffffu}) {
        EXPECT_EQ(ioctl(kSelfCore, unsupported, inBuf, 0, outBuf, 0), ANVL_EUNSUPPORTEDCMD) << std::hex << unsupported;
    }
    // This is 0x20000 with a higher bit set: the command number must be compared whole, not cut
    // down to its low bits. The null parameters show that an unknown command is refused without
    // them.
    EXPECT_EQ(AnvlTarn_ioctl(h->tarn, 0x1020000u, nullptr), ANVL_EUNSUPPORTEDCMD);
    EXPECT_EQ(traced, "");
}

TEST_F(AnvlTarnIoctlTest, TheDefaultOpenProgramsAgingPrescaleUnknownVlanAndDisabledPorts)
{
    open();
    EXPECT_EQ(le9().reg(OKU_TARN_AGING_CTRL), 1601u);   // 320 x 5000 / 1000 rounded up, 1 M clock units
    // 250000 clocks at 320 MHz make 1280 periods a second, the unit in which the broadcast and
    // multicast limits are stored.
    EXPECT_EQ(le9().reg(OKU_TARN_PRESCALE), 250000u);
    // Nine bits, one for each port: bit 0 is the host port and bits 1 to 8 are the others.
    EXPECT_EQ(le9().reg(OKU_TARN_UVLAN_MEMBER), 0x1FFu);
    EXPECT_EQ(le9().reg(OKU_TARN_UVLAN_URCAST), 0x1FFu);
    EXPECT_EQ(le9().reg(OKU_TARN_UVLAN_RMCAST), 0x1FFu);
    EXPECT_EQ(le9().reg(OKU_TARN_UVLAN_UNTAG), 0u);
    const uint32_t control = le9().reg(OKU_TARN_CONTROL);
    // Bits 31, 7, 6 and 2 must be set and bit 4 clear. Bit 4 is the bypass that the receive filter
    // for everything turns on, so it has to be off after a default open.
    EXPECT_EQ(control & (1u << 31 | 1u << 6 | 1u << 4 | 1u << 2 | 1u << 7), 1u << 31 | 1u << 6 | 1u << 2 | 1u << 7);
    // The low two bits of a port's control register hold its state; 0 is disabled and 3 is
    // forwarding. All nine ports start disabled until a command changes them.
    for (uint32_t p = 0; p < 9; ++p) EXPECT_EQ(le9().reg(OKU_TARN_PORTCTL0 + 4 * p) & 3u, 0u) << p;
    for (unsigned i = 0; i < le9().entries(); ++i) ASSERT_EQ(le9().entry(i)[1] >> 28 & 3u, 0u) << i;
    // One open at a time: the second returns null, and the first handle stays usable, as the
    // filter command after it shows.
    EXPECT_EQ(AnvlTarn_open(ANVL_9G, &cfg), nullptr);   // a second open
    AnvlTarn_HostRxFilterParams filter = {};
    EXPECT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_GET_RX_FILTER, nullptr, 0, &filter, 1), ANVL_SOK);
    EXPECT_EQ(filter.rxFilter, ANVL_TARN_RXFILTER_DIRECT);
}

TEST_F(AnvlTarnIoctlTest, SoftwareAgingAgesOnEveryPeriodthTickAndNeverWaitsForever)
{
    // Turns the engine's own aging off and sets a software period of 3, so the aging command acts
    // on its third call and only counts on the two before.
    cfg.agingConfig = {false, 3};
    open();
    const uint8_t mac[6] = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50};
    uint32_t index = 0;
    ASSERT_EQ(AnvlTarn_addUcastAddr(h->tarn->anvlTarnRegBase, 2, mac, 0, 0, 0, 1, 0, &index), ANVL_SOK);
    // Zero here means that no hardware timer runs beside the software count.
    EXPECT_EQ(le9().reg(OKU_TARN_AGING_CTRL), 0u);
    for (int call = 1; call <= 2; ++call) {
        EXPECT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_AGE_TARN_ENTRIES, nullptr, 0, nullptr, 0), ANVL_SOK);
        EXPECT_NE(le9().entry(index)[1], 0u) << call;
    }
    EXPECT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_AGE_TARN_ENTRIES, nullptr, 0, nullptr, 0), ANVL_SOK);
    EXPECT_EQ(le9().entry(index)[1], 0u);   // untouched and ageable: gone
    // The third call above started the count again. Two more calls pass without touching the
    // engine, and the next one starts an age-out that never finishes. The driver must give up with
    // an error and a trace instead of spinning.
    le9().setAgeOutStuck(true);
    for (int call = 1; call <= 2; ++call) ioctl(kSelfCore, ANVL_TARN_IOCTL_AGE_TARN_ENTRIES, nullptr, 0, nullptr, 0);
    traced.clear();
    EXPECT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_AGE_TARN_ENTRIES, nullptr, 0, nullptr, 0), ANVL_EFAIL);
    EXPECT_EQ(traced, "AnvlTarn_ageTarnEntries: age-out did not complete\n");
}

TEST_F(AnvlTarnIoctlTest, PortsAndCountsFromARecordAreRangeChecked)
{
    open();
    const AnvlTarn_SetPortStateInArgs state9 = {9, ANVL_TARN_PORTSTATE_FORWARD};
    // The state field has two bits, so 4 is the first value that doesn't fit; written unchecked,
    // it would come out as 0.
    const AnvlTarn_SetPortStateInArgs badState = {1, static_cast<ANVL_TARN_PORTSTATE_E>(4)};
    const AnvlTarn_SetPortStateInArgs state8 = {8, ANVL_TARN_PORTSTATE_FORWARD};
    AnvlTarn_SetTrunkConfigInArgs trunk10 = {};
    trunk10.numPorts = 10;
    // The first port listed is valid and the second is not. The driver has to check the whole list
    // before it writes, or port 1 would be left half configured; the register check after the loop
    // looks for that.
    AnvlTarn_SetTrunkConfigInArgs trunkPort9 = {};
    trunkPort9.numPorts = 2;
    trunkPort9.trunkPortIndex[0] = 1;
    trunkPort9.trunkPortIndex[1] = 9;
    AnvlTarn_SetBcastMcastRateLimitInArgs limits10 = {};
    limits10.numPorts = 10;
    AnvlTarn_SetBcastMcastRateLimitInArgs limitPort9 = {};
    limitPort9.numPorts = 1;
    limitPort9.portPrms[0].portNum = 9;
    // Threads run from 0 to 63, so 64 is the first one out of range.
    const uint32_t thread64 = 64;
    const AnvlTarn_HostRxFilterParams filter6 = {static_cast<ANVL_TARN_RXFILTER_E>(6)};
    const struct {
        uint32_t id;
        const void* in;
        uint32_t size;
        int32_t status;
    } cases[] = {
        {ANVL_TARN_IOCTL_SET_PORT_STATE, &state9, sizeof state9, ANVL_EINVALIDPARAMS},
        {ANVL_TARN_IOCTL_SET_PORT_STATE, &badState, sizeof badState, ANVL_EINVALIDPARAMS},
        {ANVL_TARN_IOCTL_SET_PORT_STATE, &state8, sizeof state8, ANVL_SOK},
        {ANVL_TARN_IOCTL_SET_TRUNK_CFG, &trunk10, sizeof trunk10, ANVL_EINVALIDPARAMS},
        {ANVL_TARN_IOCTL_SET_TRUNK_CFG, &trunkPort9, sizeof trunkPort9, ANVL_EINVALIDPARAMS},
        {ANVL_TARN_IOCTL_SET_BCAST_MCAST_LIMIT, &limits10, sizeof limits10, ANVL_EINVALIDPARAMS},
        {ANVL_TARN_IOCTL_SET_BCAST_MCAST_LIMIT, &limitPort9, sizeof limitPort9, ANVL_EINVALIDPARAMS},
        {ANVL_TARN_IOCTL_DEL_ALL_POLICER_THREADID, &thread64, 4, ANVL_EINVALIDPARAMS},
        {ANVL_TARN_IOCTL_SET_RX_FILTER, &filter6, 1, ANVL_EINVALIDPARAMS},
    };
    // state8 is the one accepted case: port 8 is the highest port, and the check after the loop
    // finds it forwarding.
    for (const auto& c : cases)
        EXPECT_EQ(ioctl(kSelfCore, c.id, c.in, c.size, nullptr, 0), c.status) << std::hex << c.id;
    EXPECT_EQ(le9().reg(OKU_TARN_PORTCTL0 + 4 * 8) & 3u, 3u);
    EXPECT_EQ(le9().reg(OKU_TARN_PORTCTL0 + 4 * 1) & 0x700u, 0u);   // the refused trunk wrote nothing
    const AnvlTarn_GetPortStateInArgs get9 = {9};
    AnvlTarn_GetPortStateOutArgs state = {};
    EXPECT_EQ(cmd(ANVL_TARN_IOCTL_GET_PORT_STATE, get9, state), ANVL_EINVALIDPARAMS);
    AnvlTarn_HostRxFilterParams filter = {};
    EXPECT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_GET_RX_FILTER, nullptr, 0, &filter, 1), ANVL_SOK);
    // The refused filter value must not have replaced the one in force since the open.
    EXPECT_EQ(filter.rxFilter, ANVL_TARN_RXFILTER_DIRECT);
}

TEST_F(AnvlTarnIoctlTest, GetPortMacAddrIsForTheFirmwaresOwnCoreOnly)
{
    open();
    AnvlTarn_MacAddrInfo list[2] = {};
    // The record carries a pointer to the caller's list, and the driver writes the addresses
    // through it. A call from a client core is refused with ANVL_ENOTPERMITTED.
    const AnvlTarn_GetPortMacAddrInArgs in = {2, list, 2};
    AnvlTarn_GetPortMacAddrOutArgs out = {};
    EXPECT_EQ(cmd(ANVL_TARN_IOCTL_GET_PORT_MACADDR, in, out, kClientA), ANVL_ENOTPERMITTED);
    // A port without addresses gives ANVL_ENOTFOUND and a total of 0, not success with an empty
    // list.
    EXPECT_EQ(cmd(ANVL_TARN_IOCTL_GET_PORT_MACADDR, in, out), ANVL_ENOTFOUND);
    EXPECT_EQ(out.totalPortMacAddrCount, 0u);
    const AnvlTarn_SetUcastEntryInArgs add = {{{0x00, 0x01, 0x02, 0x03, 0x04, 0x05}, 0}, {2, false, false, false, true}};
    AnvlTarn_AddEntryOutArgs index = {};
    ASSERT_EQ(cmd(ANVL_TARN_IOCTL_ADD_UNICAST, add, index), ANVL_SOK);
    EXPECT_EQ(cmd(ANVL_TARN_IOCTL_GET_PORT_MACADDR, in, out), ANVL_SOK);
    // The answer hands back the caller's own list pointer, with the number of slots filled beside
    // it.
    EXPECT_EQ(out.macAddr, list);
    EXPECT_EQ(out.addrCount, 1u);
    EXPECT_EQ(memcmp(list[0].addr, add.addr.addr, 6), 0);
}

TEST_F(AnvlTarnIoctlTest, ARemovalClearsTheEntryItFoundNotTheFirstOne)
{
    open();
    const AnvlTarn_SetUcastEntryInArgs first = {{{0x02, 0, 0, 0, 0, 0x01}, 0}, {0, false, true, false, false}};
    const AnvlTarn_SetUcastEntryInArgs second = {{{0x02, 0, 0, 0, 0, 0x02}, 0}, {0, false, true, false, false}};
    AnvlTarn_AddEntryOutArgs index = {};
    ASSERT_EQ(cmd(ANVL_TARN_IOCTL_ADD_UNICAST, first, index), ANVL_SOK);
    ASSERT_EQ(cmd(ANVL_TARN_IOCTL_ADD_UNICAST, second, index), ANVL_SOK);
    // The test proves something only if the second entry is not at index 0: a removal that always
    // cleared index 0 would otherwise pass.
    ASSERT_NE(index.tarnEntryIndex, 0u);
    EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_ADDR, second.addr), ANVL_SOK);
    AnvlTarn_GetUcastEntryOutArgs found = {};
    EXPECT_EQ(cmd(ANVL_TARN_IOCTL_LOOKUP_UNICAST, second.addr, found), ANVL_ENOTFOUND);
    // The first entry must survive the removal of the second, and its own removal must then still
    // find it.
    EXPECT_EQ(cmd(ANVL_TARN_IOCTL_LOOKUP_UNICAST, first.addr, found), ANVL_SOK);
    EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_ADDR, first.addr), ANVL_SOK);
}

TEST_F(AnvlTarnIoctlTest, EntriesAddLookUpAndRemoveThroughTheCommands)
{
    open();
    AnvlTarn_SetUcastEntryInArgs add = {{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 0}, {3, false, false, true, true}};
    AnvlTarn_AddEntryOutArgs index = {};
    ASSERT_EQ(cmd(ANVL_TARN_IOCTL_ADD_UNICAST, add, index), ANVL_SOK);
    AnvlTarn_GetUcastEntryOutArgs found = {};
    ASSERT_EQ(cmd(ANVL_TARN_IOCTL_LOOKUP_UNICAST, add.addr, found), ANVL_SOK);
    // The flags are read back one at a time, so two that were swapped on the way in or out would
    // show.
    EXPECT_TRUE(found.unicastInfo.super);
    EXPECT_FALSE(found.unicastInfo.blocked);
    EXPECT_FALSE(found.unicastInfo.secure);
    EXPECT_EQ(found.unicastInfo.portNum, 3u);
    EXPECT_EQ(found.tarnEntryIndex, index.tarnEntryIndex);
    EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_ADDR, add.addr), ANVL_SOK);
    // Removing the same address again finds nothing. An unknown VLAN, just below, has its own
    // status, ANVL_ENOVLAN.
    EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_ADDR, add.addr), ANVL_ENOTFOUND);
    const AnvlTarn_VlanIdInfo vlan = {12, false};
    EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_VLAN, vlan), ANVL_ENOVLAN);

    const AnvlTarn_SetMcastEntryInArgs group = {{{0x01, 0x00, 0x5E, 0x01, 0x02, 0x0F}, 0},
                                                {false, ANVL_TARN_FWDSTLVL_FORWARDING, 0x6, 4}};
    ASSERT_EQ(cmd(ANVL_TARN_IOCTL_ADD_MULTICAST, group, index), ANVL_SOK);
    // The entry was added as ...:0F with its low four bits ignored. This lookup asks for ...:03
    // with the same four bits ignored; both reduce to ...:00, so the same entry must be found. Its
    // port mask 0x6 stands for ports 1 and 2.
    const AnvlTarn_GetMcastEntryInArgs lookup = {{{0x01, 0x00, 0x5E, 0x01, 0x02, 0x03}, 0}, 4};
    AnvlTarn_GetMcastEntryOutArgs mfound = {};
    ASSERT_EQ(cmd(ANVL_TARN_IOCTL_LOOKUP_MULTICAST, lookup, mfound), ANVL_SOK);
    EXPECT_EQ(mfound.outInfo.numIgnBits, 4u);
    EXPECT_EQ(mfound.outInfo.portMask, 0x6u);
    EXPECT_EQ(mfound.tarnIndex, index.tarnEntryIndex);
}

TEST_F(AnvlTarnIoctlTest, APolicerSteersToItsThreadAndStoresItsRate)
{
    open();
    AnvlTarn_SetPolicerEntryOutArgs out = {};
    ASSERT_EQ(setPolicer(etherTypeOnPort(OKU_ETHERTYPE_PTP, 1), out, true, 5, 1000000), ANVL_SOK);
    EXPECT_EQ(out.policerEntryIndex, 0u);
    EXPECT_EQ(le9().policer(0).cfg[6], 102u);   // 1 000 000 x 32768 / 320 MHz
    // Bit 15 of the thread map turns the mapping on and the low bits hold the thread, so an unused
    // policer reads 0 even though thread 0 exists.
    EXPECT_EQ(le9().threadMap(0), 0x8000u | 5u);
    AnvlTarn_GetPolicerEntryOutArgs got = {};
    ASSERT_EQ(cmd(ANVL_TARN_IOCTL_GET_POLICER, etherTypeOnPort(OKU_ETHERTYPE_PTP, 1), got), ANVL_SOK);
    EXPECT_TRUE(got.threadIdEnable);
    EXPECT_EQ(got.threadId, 5u);
    // The rate comes back from the stored steps and not as it was asked for: 102 x 320 000 000 /
    // 32768 = 996093.75, cut to 996093.
    EXPECT_EQ(got.peakRateInBitsPerSec, 996093u);
    EXPECT_EQ(got.etherTypeTarnEntryIndex, out.etherTypeTarnEntryIndex);
    // The port is part of the match, so the same ethertype on port 2 is no policer. The status is
    // ANVL_EFAIL here, not ANVL_ENOTFOUND.
    EXPECT_EQ(cmd(ANVL_TARN_IOCTL_GET_POLICER, etherTypeOnPort(OKU_ETHERTYPE_PTP, 2), got), ANVL_EFAIL);
}

TEST_F(AnvlTarnIoctlTest, DeletingAPolicerKeepsAClassifierAnotherPolicerStillUses)
{
    open();
    AnvlTarn_SetPolicerEntryOutArgs first = {}, second = {};
    ASSERT_EQ(setPolicer(etherTypeOnPort(OKU_ETHERTYPE_PTP, 1), first), ANVL_SOK);
    ASSERT_EQ(setPolicer(etherTypeOnPort(OKU_ETHERTYPE_PTP, 2), second), ANVL_SOK);
    ASSERT_EQ(first.etherTypeTarnEntryIndex, second.etherTypeTarnEntryIndex);   // one shared entry
    const uint32_t entry = first.etherTypeTarnEntryIndex;
    // The mask asks for all classifiers to be deleted with the policer. Even so, an entry that
    // another policer still names has to stay.
    AnvlTarn_DelPolicerEntryInArgs del = {etherTypeOnPort(OKU_ETHERTYPE_PTP, 1), ANVL_TARN_DEL_ALL_CLASSIFIERS};
    ASSERT_EQ(cmdIn(ANVL_TARN_IOCTL_DEL_POLICER, del), ANVL_SOK);
    EXPECT_NE(le9().entry(entry)[1], 0u);   // still named by the second policer
    AnvlTarn_GetPolicerEntryOutArgs got = {};
    EXPECT_EQ(cmd(ANVL_TARN_IOCTL_GET_POLICER, etherTypeOnPort(OKU_ETHERTYPE_PTP, 2), got), ANVL_SOK);
    del.policerMatch = etherTypeOnPort(OKU_ETHERTYPE_PTP, 2);
    ASSERT_EQ(cmdIn(ANVL_TARN_IOCTL_DEL_POLICER, del), ANVL_SOK);
    EXPECT_EQ(le9().entry(entry)[1], 0u);   // the last user gone: cleared
    // With the policer gone, a second delete finds no match and fails.
    EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_DEL_POLICER, del), ANVL_EFAIL);
}

// A destination-MAC criterion keeps its entry static while the policer uses it, and the
// policer's delete gives back what it changed: the learnt entry it found ages again, the entry
// it added goes, whatever the deletion mask.
TEST_F(AnvlTarnIoctlTest, AMacClassifierIsStaticWhileItsPolicerLivesAndTheDeleteGivesBackWhatItChanged)
{
    open();
    const AnvlTarn_MacAddrInfo learnt = {{0x02, 0x00, 0x00, 0x00, 0x00, 0x31}, 0};
    const AnvlTarn_MacAddrInfo fresh = {{0x02, 0x00, 0x00, 0x00, 0x00, 0x32}, 0};
    const AnvlTarn_SetUcastEntryInArgs add = {learnt, {3, false, false, false, true, false}};
    AnvlTarn_AddEntryOutArgs index = {};
    ASSERT_EQ(cmd(ANVL_TARN_IOCTL_ADD_UNICAST, add, index), ANVL_SOK);
    // Matches on the destination address alone and names port 3, which matters only when the
    // address is not in the table yet and has to be added.
    const auto steer = [](const AnvlTarn_MacAddrInfo& a) {
        AnvlTarn_PolicerMatchParams m = {};
        m.policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_DST_MAC;
        m.dstMacAddr.addr = a;
        m.dstMacAddr.egressPortNum = 3;
        return m;
    };
    AnvlTarn_SetPolicerEntryOutArgs reused = {}, added = {};
    ASSERT_EQ(setPolicer(steer(learnt), reused, true, 5), ANVL_SOK);
    // The policer must take over the entry that is there. A second entry for the same address
    // would leave the learnt one ageable and make the check on aging below meaningless.
    EXPECT_EQ(reused.dstMacTarnEntryIndex, index.tarnEntryIndex);
    ASSERT_EQ(setPolicer(steer(fresh), added, true, 6), ANVL_SOK);

    // Two passes are enough to remove an untouched ageable entry, so an entry still there after
    // them is static.
    le9().ageOnce();
    le9().ageOnce();
    AnvlTarn_GetUcastEntryOutArgs found = {};
    ASSERT_EQ(cmd(ANVL_TARN_IOCTL_LOOKUP_UNICAST, learnt, found), ANVL_SOK);   // not aged out
    EXPECT_FALSE(found.unicastInfo.ageable);
    ASSERT_EQ(cmd(ANVL_TARN_IOCTL_LOOKUP_UNICAST, fresh, found), ANVL_SOK);
    EXPECT_FALSE(found.unicastInfo.ageable);

    // Runs once with no classifier marked for deletion and once with all of them. Each round ends
    // by making both policers again, so the second round starts from the same state as the first.
    for (uint32_t mask : {0u, ANVL_TARN_DEL_ALL_CLASSIFIERS}) {
        SCOPED_TRACE(mask);
        AnvlTarn_DelPolicerEntryInArgs del = {steer(learnt), mask};
        ASSERT_EQ(cmdIn(ANVL_TARN_IOCTL_DEL_POLICER, del), ANVL_SOK);
        ASSERT_EQ(cmd(ANVL_TARN_IOCTL_LOOKUP_UNICAST, learnt, found), ANVL_SOK);
        EXPECT_TRUE(found.unicastInfo.ageable);
        EXPECT_EQ(found.unicastInfo.portNum, 3u);
        del.policerMatch = steer(fresh);
        ASSERT_EQ(cmdIn(ANVL_TARN_IOCTL_DEL_POLICER, del), ANVL_SOK);
        // The policer had added this address itself, so it goes even with mask 0.
        EXPECT_EQ(cmd(ANVL_TARN_IOCTL_LOOKUP_UNICAST, fresh, found), ANVL_ENOTFOUND);
        ASSERT_EQ(setPolicer(steer(learnt), reused, true, 5), ANVL_SOK);
        ASSERT_EQ(setPolicer(steer(fresh), added, true, 6), ANVL_SOK);
    }
}

// A flag of a record another core wrote is read as its byte: exactly 1 sets it, any other
// value leaves it clear (a trunk flag of 2 names the plain port).
TEST_F(AnvlTarnIoctlTest, AFlagFromAnotherCoreIsSetByTheByteOneAlone)
{
    open();
    for (const uint8_t byte : {0, 1, 2, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(byte));
        AnvlTarn_SetPolicerEntryInArgs in = {};
        in.policerMatch = etherTypeOnPort(OKU_ETHERTYPE_PTP, 1);
        // The byte is written straight into the flag, as another core would leave it in shared
        // memory. Assigning the value would turn 2 and 0xFF into true and test nothing.
        memset(&in.policerMatch.portIsTrunk, byte, 1);
        memset(&in.threadIdEnable, byte, 1);
        in.threadId = 5;
        AnvlTarn_SetPolicerEntryOutArgs out = {};
        ASSERT_EQ(cmd(ANVL_TARN_IOCTL_SET_POLICER, in, out), ANVL_SOK);
        AnvlTarn_GetPolicerEntryOutArgs got = {};
        // The lookup uses the same raw bytes as the creation. It finds the policer only if both
        // commands read the trunk flag in the same way.
        ASSERT_EQ(cmd(ANVL_TARN_IOCTL_GET_POLICER, in.policerMatch, got), ANVL_SOK);
        EXPECT_EQ(got.port, 1u);
        EXPECT_EQ(got.portIsTrunk, byte == 1);
        EXPECT_EQ(got.threadIdEnable, byte == 1);
        const AnvlTarn_DelPolicerEntryInArgs del = {in.policerMatch, ANVL_TARN_DEL_ALL_CLASSIFIERS};
        // Each round deletes its policer, so that the next byte value meets an engine without one
        // for this match.
        ASSERT_EQ(cmdIn(ANVL_TARN_IOCTL_DEL_POLICER, del), ANVL_SOK);
    }
}

// Several policers on one address entry: it stays static until the last of them goes, in
// either order; a creation that fails after the address was linked gives the entry back; an
// entry that was static before the policers stays static after them.
TEST_F(AnvlTarnIoctlTest, AnAddressEntryIsGivenBackOnlyByTheLastPolicerThatUsesIt)
{
    open();
    const AnvlTarn_MacAddrInfo addr = {{0x02, 0x00, 0x00, 0x00, 0x00, 0x41}, 0};
    // Joins one address with a varying ethertype. The policers are different, but all of them lean
    // on the same address entry.
    const auto onAddr = [&](uint32_t etherType) {
        AnvlTarn_PolicerMatchParams m = {};
        m.policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_DST_MAC | ANVL_TARN_POLICER_MATCH_ETHERTYPE;
        m.dstMacAddr.addr = addr;
        m.dstMacAddr.egressPortNum = 3;
        m.etherType.etherType = etherType;
        return m;
    };
    // Asks the driver for the entry's present state; it is called after each step, because the
    // entry switches between ageable and static.
    const auto ageable = [&]() {
        AnvlTarn_GetUcastEntryOutArgs found = {};
        EXPECT_EQ(cmd(ANVL_TARN_IOCTL_LOOKUP_UNICAST, addr, found), ANVL_SOK);
        return static_cast<bool>(found.unicastInfo.ageable);
    };
    // The four rounds combine an entry that was ageable or static beforehand with either order of
    // deletion. A driver that remembered the old state only in the first policer would fail when
    // that one goes first.
    for (const bool learnt : {true, false}) {
        for (const bool firstGoesFirst : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "learnt " << learnt << ", first goes first " << firstGoesFirst);
            const AnvlTarn_SetUcastEntryInArgs add = {addr, {3, false, false, false, learnt, false}};
            AnvlTarn_AddEntryOutArgs index = {};
            ASSERT_EQ(cmd(ANVL_TARN_IOCTL_ADD_UNICAST, add, index), ANVL_SOK);
            AnvlTarn_SetPolicerEntryOutArgs out = {};
            ASSERT_EQ(setPolicer(onAddr(0x88F7), out, true, 5), ANVL_SOK);
            ASSERT_EQ(setPolicer(onAddr(0x88B5), out, true, 6), ANVL_SOK);
            EXPECT_FALSE(ageable());
            AnvlTarn_DelPolicerEntryInArgs del = {onAddr(firstGoesFirst ? 0x88F7 : 0x88B5), 0};
            ASSERT_EQ(cmdIn(ANVL_TARN_IOCTL_DEL_POLICER, del), ANVL_SOK);
            // One policer is left, so the entry must still be static, whichever of the two was
            // deleted.
            EXPECT_FALSE(ageable());
            del.policerMatch = onAddr(firstGoesFirst ? 0x88B5 : 0x88F7);
            ASSERT_EQ(cmdIn(ANVL_TARN_IOCTL_DEL_POLICER, del), ANVL_SOK);
            // Back to what it was before the policers: ageable if it was added so, static if not.
            EXPECT_EQ(ageable(), learnt);

            // A creation refused at its port criterion, after the address was linked.
            AnvlTarn_PolicerMatchParams refused = onAddr(0x88F7);
            refused.policerMatchEnableMask |= ANVL_TARN_POLICER_MATCH_PORT;
            // No such port, so the creation fails at this criterion. By then the address has
            // already been made static, and the rollback has to undo that too.
            refused.portNum = 99;
            EXPECT_EQ(setPolicer(refused, out, true, 7), ANVL_EINVALIDPARAMS);
            EXPECT_EQ(ageable(), learnt);
            // Removes the address so that the next round adds it afresh with its own ageable flag.
            ASSERT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_ADDR, addr), ANVL_SOK);
        }
    }
}

TEST_F(AnvlTarnIoctlTest, AFailedCreationRemovesWhatItAddedAndFreesThePolicer)
{
    open();
    AnvlTarn_SetPolicerEntryOutArgs kept = {};
    ASSERT_EQ(setPolicer(etherTypeOnPort(OKU_ETHERTYPE_IPV4, 1), kept), ANVL_SOK);
    // The new match reuses the ethertype entry of the policer above, adds a source address entry
    // and then fails on the priority. The rollback has to tell the entry it found from the one it
    // added.
    AnvlTarn_PolicerMatchParams m = etherTypeOnPort(OKU_ETHERTYPE_IPV4, 1);
    m.policerMatchEnableMask |= ANVL_TARN_POLICER_MATCH_SRC_MAC | ANVL_TARN_POLICER_MATCH_PRI;
    const uint8_t src[6] = {0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    memcpy(m.srcMacAddr.addr.addr, src, 6);
    // A VLAN priority has three bits, so 7 is the highest and 8 is refused.
    m.priority = 8;
    AnvlTarn_SetPolicerEntryOutArgs out = {};
    EXPECT_EQ(setPolicer(m, out), ANVL_EINVALIDPARAMS);
    // The indexes in out are used although the call failed: they name the very entry and policer
    // that the rollback had to clear.
    EXPECT_EQ(le9().entry(out.srcMacTarnEntryIndex)[1], 0u);           // the new address entry is gone
    EXPECT_NE(le9().entry(kept.etherTypeTarnEntryIndex)[1], 0u);       // the reused ethertype stays
    EXPECT_EQ(le9().policer(out.policerEntryIndex).cfg[0], 0u);        // the policer is free again
    AnvlTarn_SetPolicerEntryOutArgs none = {};
    AnvlTarn_PolicerMatchParams empty = {};
    EXPECT_EQ(setPolicer(empty, none, true, 1), ANVL_EINVALIDPARAMS);   // a thread needs a criterion
}

TEST_F(AnvlTarnIoctlTest, TheNoMatchPolicerModeIsRefusedWhilePolicerZeroServesAClassifier)
{
    open();
    AnvlTarn_PolicerGlobalConfig global = cfg.policerGlobalConfig;
    // In this mode policer 0 is taken for traffic that matches no classifier, so it can't serve a
    // classifier at the same time.
    global.policerNoMatchMode = ANVL_TARN_POLICER_NOMATCH_MODE_UNREGULATED_TRAFFIC_POLICER;
    global.noMatchPolicer = {100000000, 50000000};
    ASSERT_EQ(cmdIn(ANVL_TARN_IOCTL_SET_POLICER_GLOBAL_CONFIG, global), ANVL_SOK);
    // The rates are stored in steps of 320 MHz / 32768: 100 000 000 gives 10240 and 50 000 000
    // gives 5120.
    EXPECT_EQ(le9().policer(0).cfg[6], 10240u);
    EXPECT_EQ(le9().policer(0).cfg[7], 5120u);
    global.noMatchPolicer = {200000000, 50000000};
    ASSERT_EQ(cmdIn(ANVL_TARN_IOCTL_SET_POLICER_GLOBAL_CONFIG, global), ANVL_SOK);   // updated in place
    AnvlTarn_PolicerGlobalConfig readBack = {};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_GET_POLICER_GLOBAL_CONFIG, nullptr, 0, &readBack, sizeof readBack),
              ANVL_SOK);
    // This rate is a whole number of steps (20480), so it reads back exactly, unlike the 1 000 000
    // of the steering test, which comes back as 996093.
    EXPECT_EQ(readBack.noMatchPolicer.peakRateInBitsPerSec, 200000000u);
    EXPECT_EQ(readBack.policerNoMatchMode, ANVL_TARN_POLICER_NOMATCH_MODE_UNREGULATED_TRAFFIC_POLICER);

    global.policerNoMatchMode = ANVL_TARN_POLICER_NOMATCH_MODE_GREEN;
    ASSERT_EQ(cmdIn(ANVL_TARN_IOCTL_SET_POLICER_GLOBAL_CONFIG, global), ANVL_SOK);
    // Leaving the mode doesn't free policer 0; it has to be deleted before a classifier can take
    // it. The next creation gets index 0 only because of this.
    const AnvlTarn_DelPolicerEntryInArgs delNoMatch = {};   // the empty match finds policer 0
    ASSERT_EQ(cmdIn(ANVL_TARN_IOCTL_DEL_POLICER, delNoMatch), ANVL_SOK);
    AnvlTarn_SetPolicerEntryOutArgs out = {};
    ASSERT_EQ(setPolicer(etherTypeOnPort(0x88CC, 1), out), ANVL_SOK);
    ASSERT_EQ(out.policerEntryIndex, 0u);
    global.policerNoMatchMode = ANVL_TARN_POLICER_NOMATCH_MODE_UNREGULATED_TRAFFIC_POLICER;
    // Policer 0 now belongs to the 0x88CC classifier. Going back to the mode would overwrite it,
    // so the command must refuse and leave it as it is.
    EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_SET_POLICER_GLOBAL_CONFIG, global), ANVL_EINVALIDPARAMS);
    EXPECT_NE(le9().policer(0).cfg[3] & 0x80000000u, 0u);   // the classifier policer is untouched
}

TEST_F(AnvlTarnIoctlTest, TheDumpsOfAnEmptyEngineEndWithTheirFreeCounts)
{
    open();
    EXPECT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_DUMP_TABLE, nullptr, 0, nullptr, 0), ANVL_SOK);
    // The whole output is compared, control characters included: with an empty table no entry
    // lines appear, only the count of all 1024 entries. The policer dump does the same with 96.
    EXPECT_EQ(printed, "\n\n\r1024 Free Entries \r\n");
    printed.clear();
    EXPECT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_DUMP_POLICER_ENTRIES, nullptr, 0, nullptr, 0), ANVL_SOK);
    EXPECT_EQ(printed, "\n\n\r96 Free Entries \r\n");
}

TEST_F(AnvlTarnIoctlTest, TheDumpsPrintAnEntryAndAPolicerInTheirFormats)
{
    open();
    const AnvlTarn_SetUcastEntryInArgs add = {{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 0}, {2, false, false, false, true}};
    AnvlTarn_AddEntryOutArgs index = {};
    ASSERT_EQ(cmd(ANVL_TARN_IOCTL_ADD_UNICAST, add, index), ANVL_SOK);
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_DUMP_TABLE, nullptr, 0, nullptr, 0), ANVL_SOK);
    // Only the start of the line is searched for; the raw words after it are left out of the
    // check. The port is printed with three digits.
    EXPECT_NE(printed.find("     0: Address: 001122334455, Port: 002 Se=0 Bl=0 TOUCH=0 AGE=1 TRUNK=0 RAW:["),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("1023 Free Entries \r\n"), std::string::npos);
    printed.clear();
    AnvlTarn_SetPolicerEntryOutArgs out = {};
    ASSERT_EQ(setPolicer(etherTypeOnPort(OKU_ETHERTYPE_PTP, 1), out, true, 7), ANVL_SOK);
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_DUMP_POLICER_ENTRIES, nullptr, 0, nullptr, 0), ANVL_SOK);
    // The criteria come in a fixed order, with the statistics last. The ethertype sits at table
    // index 1, because the unicast entry added above holds index 0. One policer in use leaves 95
    // of 96 free.
    EXPECT_EQ(printed, "\n"
                       "    0: POLICER_PORT, PORT_NUM: 1 ISTRUNK:0\n"
                       "    0: POLICER_ETHERTYPE,TARN Index: 1\n"
                       "    0: POLICER_THREAD,THREAD ID:7\n"
                       "    0: POLICER_STATS: Hit: 0, RedHit: 0, YellowHit: 0\n"
                       "\n\r95 Free Entries \r\n");
}

}  // namespace
}  // namespace anvl_test

namespace anvl_test {
namespace {

TEST_F(AnvlTarnIoctlTest, TheReceiveFilterMovesBypassAndTheHostPort)
{
    open();
    const auto setFilter = [&](ANVL_TARN_RXFILTER_E f) {
        const AnvlTarn_HostRxFilterParams p = {f};
        return cmdIn(ANVL_TARN_IOCTL_SET_RX_FILTER, p);
    };
    // The two helpers read the engine and not the driver's stored filter: bit 4 of the control
    // register is bypass, and the low two bits of port 0's control are the state of the host port.
    const auto bypass = [] { return le9().reg(OKU_TARN_CONTROL) >> 4 & 1u; };
    const auto hostState = [] { return le9().reg(OKU_TARN_PORTCTL0) & 3u; };
    // The filters are set one after another without a reset, so each step also checks that the one
    // before it was undone.
    ASSERT_EQ(setFilter(ANVL_TARN_RXFILTER_ALL), ANVL_SOK);
    EXPECT_EQ(bypass(), 1u);
    EXPECT_EQ(hostState(), 3u);
    ASSERT_EQ(setFilter(ANVL_TARN_RXFILTER_DIRECT), ANVL_SOK);
    EXPECT_EQ(bypass(), 0u);
    EXPECT_EQ(hostState(), 3u);
    // Bit 0 of the flood masks is the host port. The direct filter takes it out of the multicast
    // flooding that the open had turned on for all nine ports.
    EXPECT_EQ(le9().reg(OKU_TARN_UVLAN_RMCAST) & 1u, 0u);
    ASSERT_EQ(setFilter(ANVL_TARN_RXFILTER_ALLMULTICAST), ANVL_SOK);
    EXPECT_EQ(le9().reg(OKU_TARN_UVLAN_RMCAST) & 1u, 1u);
    EXPECT_EQ(le9().reg(OKU_TARN_UVLAN_URCAST) & 1u, 1u);
    ASSERT_EQ(setFilter(ANVL_TARN_RXFILTER_BROADCAST), ANVL_SOK);
    // Broadcast reaches the host through a table entry of its own that includes port 0. The host's
    // flood bits can therefore go, and the unicast one set by the previous filter is checked
    // below.
    const AnvlTarn_GetMcastEntryInArgs bcast = {{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0}, 0};
    AnvlTarn_GetMcastEntryOutArgs entry = {};
    ASSERT_EQ(cmd(ANVL_TARN_IOCTL_LOOKUP_MULTICAST, bcast, entry), ANVL_SOK);
    EXPECT_EQ(entry.outInfo.portMask & 1u, 1u);
    EXPECT_EQ(le9().reg(OKU_TARN_UVLAN_URCAST) & 1u, 0u);
    ASSERT_EQ(setFilter(ANVL_TARN_RXFILTER_NOTHING), ANVL_SOK);
    EXPECT_EQ(hostState(), 0u);
    AnvlTarn_HostRxFilterParams now = {};
    EXPECT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_GET_RX_FILTER, nullptr, 0, &now, 1), ANVL_SOK);
    // The driver keeps the filter itself, so it can be read back even when the host port is
    // disabled.
    EXPECT_EQ(now.rxFilter, ANVL_TARN_RXFILTER_NOTHING);
}

TEST_F(AnvlTarnIoctlTest, BroadcastAndMulticastLimitsConvertThroughThePrescale)
{
    open();
    AnvlTarn_SetBcastMcastRateLimitInArgs set = {};
    set.numPorts = 2;
    set.portPrms[0] = {1, true, true, 100000, 1280};
    // 1279 packets a second is less than one in each of the 1280 periods and rounds down to 0. The
    // 5000 for multicast counts for nothing, as that limit is not enabled.
    set.portPrms[1] = {4, true, false, 1279, 5000};
    ASSERT_EQ(cmdIn(ANVL_TARN_IOCTL_SET_BCAST_MCAST_LIMIT, set), ANVL_SOK);
    EXPECT_EQ(le9().reg(OKU_TARN_PORTCTL0 + 4) >> 24, 78u);   // 100 000 / 1280 periods
    AnvlTarn_GetBcastMcastRateLimitOutArgs got = {};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_GET_BCAST_MCAST_LIMIT, nullptr, 0, &got, sizeof got), ANVL_SOK);
    EXPECT_TRUE(got.rateLimitEnabled);
    ASSERT_EQ(got.numPorts, 1u);   // port 4's limits are below one per period: off
    EXPECT_EQ(got.portPrms[0].portNum, 1u);
    // 78 packets in each of 1280 periods are 99840 a second, so the limit reads back a little
    // below the 100 000 asked for.
    EXPECT_EQ(got.portPrms[0].bcastLimitNumPktsPerSec, 99840u);
    EXPECT_EQ(got.portPrms[0].mcastLimitNumPktsPerSec, 1280u);
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_DISABLE_BCAST_MCAST_LIMIT, nullptr, 0, nullptr, 0), ANVL_SOK);
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_GET_BCAST_MCAST_LIMIT, nullptr, 0, &got, sizeof got), ANVL_SOK);
    EXPECT_FALSE(got.rateLimitEnabled);
    EXPECT_EQ(got.numPorts, 0u);
}

TEST_F(AnvlTarnIoctlTest, AVlanAwareOpenAddsOnePortVlanEntryThatAllPortsShare)
{
    cfg.vlanConfig.anvlVlanAwareMode = true;
    // All ports get the same port VLAN. The open must then add one entry and extend its member
    // list, ending at 0x1FF for nine ports, and not add an entry for each port.
    for (AnvlTarn_PortConfig& port : cfg.portCfg) port.pvidCfg.vlanIdInfo.vlanId = 1;
    open();
    const AnvlTarn_VlanIdInfo one = {1, false};
    AnvlTarn_GetVlanEntryOutArgs vlan = {};
    ASSERT_EQ(cmd(ANVL_TARN_IOCTL_LOOKUP_VLAN, one, vlan), ANVL_SOK);
    EXPECT_EQ(vlan.vlanMemberList, 0x1FFu);
    // Counts the entries whose type bits are not zero, which are those in use.
    unsigned used = 0;
    for (unsigned i = 0; i < le9().entries(); ++i) used += (le9().entry(i)[1] >> 28 & 3u) != 0;
    EXPECT_EQ(used, 1u);
}

TEST_F(AnvlTarnIoctlTest, AMacPortOrPhyCommandNamesAPortBelowTheSwitchsCount)
{
    // The port is the first byte of the record, so a size of 1 is enough, and a record with no
    // bytes is refused. Port 7 is the highest for these commands, unlike the lookup engine's own,
    // which take port 8 as well.
    const struct {
        uint8_t port;
        uint32_t size;
        int32_t status;
    } cases[] = {{0, 1, ANVL_SOK}, {7, 4, ANVL_SOK}, {8, 4, ANVL_EINVALIDPARAMS}, {0, 0, ANVL_EINVALIDPARAMS}};
    for (const auto& c : cases) {
        const uint8_t record[4] = {c.port, 0, 0, 0};
        const Anvl_IoctlPrms prms = {record, c.size, nullptr, 0};
        // 99 is no valid port, so if it is still there after a refusal, the output was left alone.
        uint32_t port = 99;
        EXPECT_EQ(Anvl_getCommandPort(h, &prms, &port), c.status) << int(c.port) << " " << c.size;
        EXPECT_EQ(port, c.status == ANVL_SOK ? c.port : 99u);
    }
    EXPECT_EQ(Anvl_getCommandPort(h, nullptr, nullptr), ANVL_EINVALIDPARAMS);
}

// A client's IPv6 removal or add with the address that an upper half reads as finds no
// classifier: the real pair and the entry one offset above it stay, also at the table's end
// (where the pair of an upper half would lie past the table and its clear once asserted).
TEST_F(AnvlTarnIoctlTest, AnUpperIPv6HalfIsNoClassifierForAClientsRemovalOrAdd)
{
    // The test asks asserted() further down, so a failed driver assertion has to come back here
    // instead of ending the run.
    AssertionsReturn returns;
    OKU_TarnRegs* regs = reinterpret_cast<OKU_TarnRegs*>(OKU_SOC_ANVL9G_TARN_BASE);
    // An IPv6 address fills two table entries, a low half and an upper half this many places above
    // it.
    const uint32_t offset = OKU_ANVL_getTarnIPv6HighEntryOffset(regs);
    const uint32_t count = AnvlTarn_getMaxTarnEntries(regs);
    const AnvlTarn_Ipv6EntryInfo real = {{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34}, 0};
    // Its second word has type 1 in bits 29:28, so the driver sees an entry in use and may neither
    // clear it nor reuse it.
    const vsoc::LookupEngine::Entry unrelated = {0x1000, 0x10000002, 0};
    // The second position puts the upper half in the last entry of the table. The place one offset
    // above that wraps round to index offset - 1.
    for (uint32_t low : {0u, count - 1 - offset}) {
        le9().reset();
        open();
        OKU_ANVL_TARN_IPv6_ENTRY e = {};
        memcpy(e.address, real.ipv6Addr, 16);
        // Written past the driver, so that the test decides where the pair lies.
        OKU_ANVL_setTarnIPv6Entry(regs, low, &e, OKU_ANVL_TARNTABLE_TYPE_9PORT);
        const uint32_t upper = low + offset, above = (upper + offset) % count;   // the window's ten bits
        le9().setEntry(above, unrelated);
        const auto lowWords = le9().entry(low), upperWords = le9().entry(upper);
        OKU_ANVL_TARN_IPv6_ENTRY readsAs = {};
        // Reads the upper half as if it were the low half of a pair. The address that results is
        // the one a client could send to make a search stop at the wrong entry.
        OKU_ANVL_getTarnIPv6Entry(regs, upper, &readsAs, OKU_ANVL_TARNTABLE_TYPE_9PORT);
        AnvlTarn_Ipv6EntryInfo fake = {};
        memcpy(fake.ipv6Addr, readsAs.address, 16);
        fake.numLSBIgnoreBits = readsAs.numLSBIgnore;

        EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_IPV6ADDR, fake, kClientA), ANVL_ENOTFOUND) << low;
        AnvlTarn_AddEntryOutArgs added = {};
        ASSERT_EQ(cmd(ANVL_TARN_IOCTL_ADD_IPV6ADDR, fake, added, kClientA), ANVL_SOK) << low;
        // The add must take free entries of its own. Returning the upper half's index would mean
        // that it had taken the real pair for its address.
        EXPECT_NE(added.tarnEntryIndex, upper) << low;
        EXPECT_FALSE(asserted()) << low << ": " << printed;
        EXPECT_EQ(le9().entry(low), lowWords) << low;
        EXPECT_EQ(le9().entry(upper), upperWords) << low;
        EXPECT_EQ(le9().entry(above), unrelated) << low;

        // The true address still removes the pair: both halves are cleared, and the neighbour
        // above is left as it was.
        EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_IPV6ADDR, real, kClientA), ANVL_SOK) << low;
        EXPECT_EQ(le9().entry(low), (vsoc::LookupEngine::Entry{})) << low;
        EXPECT_EQ(le9().entry(upper), (vsoc::LookupEngine::Entry{})) << low;
        EXPECT_EQ(le9().entry(above), unrelated) << low;
        // Only one open is allowed at a time, so each round closes the engine before the next one
        // resets and opens it.
        EXPECT_EQ(AnvlTarn_close(h->tarn), ANVL_SOK);
        h->tarn = nullptr;
    }
}

// An OUI entry (unicast type 2 in W1[31:30]) and the unicast entry of the address whose last
// three bytes are zero are two entries: neither kind's commands find, rewrite or remove the
// other's.
TEST_F(AnvlTarnIoctlTest, AnOuiEntryAndAUnicastEntryOfTheSameBytesStayApart)
{
    const AnvlTarn_OuiEntryInfo oui = {{0x02, 0x11, 0x22}};
    const AnvlTarn_SetUcastEntryInArgs ucast = {{{0x02, 0x11, 0x22, 0, 0, 0}, 0}, {3, false, false, false, false}};
    // Runs both orders, so that each kind is added to a table that already holds the other.
    for (bool ouiFirst : {false, true}) {
        le9().reset();
        open();
        AnvlTarn_AddEntryOutArgs first = {}, second = {};
        if (ouiFirst) {
            ASSERT_EQ(cmd(ANVL_TARN_IOCTL_ADD_OUI, oui, first), ANVL_SOK);
            AnvlTarn_GetUcastEntryOutArgs none = {};
            // With only the OUI entry present, the unicast commands must report nothing found. The
            // add that follows must then create a new entry and not rewrite this one.
            EXPECT_EQ(cmd(ANVL_TARN_IOCTL_LOOKUP_UNICAST, ucast.addr, none), ANVL_ENOTFOUND);
            EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_ADDR, ucast.addr), ANVL_ENOTFOUND);
            ASSERT_EQ(cmd(ANVL_TARN_IOCTL_ADD_UNICAST, ucast, second), ANVL_SOK);
        } else {
            ASSERT_EQ(cmd(ANVL_TARN_IOCTL_ADD_UNICAST, ucast, first), ANVL_SOK);
            EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_OUI, oui), ANVL_ENOTFOUND);
            ASSERT_EQ(cmd(ANVL_TARN_IOCTL_ADD_OUI, oui, second), ANVL_SOK);
        }
        EXPECT_NE(first.tarnEntryIndex, second.tarnEntryIndex) << ouiFirst;
        const uint32_t ouiIndex = ouiFirst ? first.tarnEntryIndex : second.tarnEntryIndex;
        const uint32_t ucastIndex = ouiFirst ? second.tarnEntryIndex : first.tarnEntryIndex;
        EXPECT_EQ(le9().entry(ouiIndex)[1] >> 30, uint32_t{OKU_TARN_UCASTTYPE_UCAST_OUI}) << ouiFirst;
        AnvlTarn_GetUcastEntryOutArgs found = {};
        ASSERT_EQ(cmd(ANVL_TARN_IOCTL_LOOKUP_UNICAST, ucast.addr, found), ANVL_SOK) << ouiFirst;
        // The index is compared as well as the status, since a lookup that stopped at the OUI
        // entry would also succeed.
        EXPECT_EQ(found.tarnEntryIndex, ucastIndex) << ouiFirst;
        EXPECT_EQ(found.unicastInfo.portNum, 3u) << ouiFirst;
        EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_OUI, oui), ANVL_SOK) << ouiFirst;
        // The unicast entry has to outlive the removal of the OUI, and the OUI removal after it
        // must not fall back on the unicast entry.
        EXPECT_EQ(cmd(ANVL_TARN_IOCTL_LOOKUP_UNICAST, ucast.addr, found), ANVL_SOK) << ouiFirst;
        EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_OUI, oui), ANVL_ENOTFOUND) << ouiFirst;
        EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_ADDR, ucast.addr), ANVL_SOK) << ouiFirst;
        EXPECT_EQ(AnvlTarn_close(h->tarn), ANVL_SOK);
        h->tarn = nullptr;
    }
}

// A group address whose last three bytes are 0, stored with forward state 2, holds the bits
// an OUI entry holds but for the group bit: it is an address, found, reused and removed as
// one; the OUI commands neither find it nor take it over, and an OUI with the group bit
// (which no source address carries) is refused.
TEST_F(AnvlTarnIoctlTest, AGroupAddressEndingInZeroBytesIsNoOuiEntry)
{
    open();
    // All three begin with an odd byte, which is the group bit, and end in three zero bytes.
    const uint8_t groups[][6] = {{0x01, 0x00, 0x5E, 0, 0, 0}, {0x33, 0x33, 0, 0, 0, 0}, {0x01, 0x80, 0xC2, 0, 0, 0}};
    for (const auto& mac : groups) {
        AnvlTarn_SetMcastEntryInArgs add = {};
        memcpy(add.addr.addr, mac, 6);
        add.info = {false, ANVL_TARN_FWDSTLVL_FWD_LRN, 0x6, 0};
        AnvlTarn_AddEntryOutArgs first = {}, again = {};
        ASSERT_EQ(cmd(ANVL_TARN_IOCTL_ADD_MULTICAST, add, first, kClientA), ANVL_SOK);
        // Adding the same group again must update the entry in place, so the index doesn't change.
        ASSERT_EQ(cmd(ANVL_TARN_IOCTL_ADD_MULTICAST, add, again, kClientA), ANVL_SOK);
        EXPECT_EQ(again.tarnEntryIndex, first.tarnEntryIndex) << int{mac[0]};
        // Kept to show later that the refused OUI commands changed no word of the entry.
        const auto stored = le9().entry(first.tarnEntryIndex);
        const AnvlTarn_GetMcastEntryInArgs lookup = {add.addr, 0};
        AnvlTarn_GetMcastEntryOutArgs found = {};
        EXPECT_EQ(cmd(ANVL_TARN_IOCTL_LOOKUP_MULTICAST, lookup, found, kClientA), ANVL_SOK) << int{mac[0]};
        EXPECT_EQ(found.tarnIndex, first.tarnEntryIndex) << int{mac[0]};
        EXPECT_EQ(found.outInfo.portMask, 0x6u) << int{mac[0]};

        const AnvlTarn_OuiEntryInfo oui = {{mac[0], mac[1], mac[2]}};
        AnvlTarn_AddEntryOutArgs ouiIndex = {};
        EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_OUI, oui, kClientA), ANVL_ENOTFOUND) << int{mac[0]};
        EXPECT_EQ(cmd(ANVL_TARN_IOCTL_ADD_OUI, oui, ouiIndex, kClientA), ANVL_EINVALIDPARAMS) << int{mac[0]};
        EXPECT_EQ(le9().entry(first.tarnEntryIndex), stored) << int{mac[0]};

        EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_ADDR, add.addr, kClientA), ANVL_SOK) << int{mac[0]};
        EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_ADDR, add.addr, kClientA), ANVL_ENOTFOUND) << int{mac[0]};
        // The whole table is searched, so an entry left behind by the refused OUI add would be
        // found too.
        for (unsigned i = 0; i < le9().entries(); ++i) ASSERT_EQ(le9().entry(i)[1], 0u) << int{mac[0]} << ": " << i;
    }
}

// The port of a unicast entry from a client's record is a lookup-engine port, or for a trunk
// entry a trunk number: -3 and no entry for any other (the field would keep its low bits, so
// 16 would become the host port).
TEST_F(AnvlTarnIoctlTest, AUnicastEntryGetsOnlyAPortOfTheLookupEngine)
{
    open();
    const struct {
        uint32_t port;
        bool trunk;
        int32_t status;
    } cases[] = {
        {9, false, ANVL_EINVALIDPARAMS}, {16, false, ANVL_EINVALIDPARAMS}, {32, false, ANVL_EINVALIDPARAMS},
        {0xFFFFFFFFu, false, ANVL_EINVALIDPARAMS}, {4, true, ANVL_EINVALIDPARAMS}, {8, false, ANVL_SOK},
        {3, true, ANVL_SOK},
    };
    for (const auto& c : cases) {
        const AnvlTarn_SetUcastEntryInArgs add = {{{0x02, 0x33, 0x44, 0x55, 0x66, 0x77}, 0},
                                                  {c.port, false, false, false, false, c.trunk}};
        AnvlTarn_AddEntryOutArgs index = {};
        EXPECT_EQ(cmd(ANVL_TARN_IOCTL_ADD_UNICAST, add, index, kClientA), c.status) << c.port << " " << c.trunk;
        AnvlTarn_GetUcastEntryOutArgs found = {};
        const int32_t lookedUp = cmd(ANVL_TARN_IOCTL_LOOKUP_UNICAST, add.addr, found);
        if (c.status != ANVL_SOK) {
            // If an entry was made after all, the message shows which port the refused number
            // turned into.
            EXPECT_EQ(lookedUp, ANVL_ENOTFOUND) << c.port << " " << c.trunk << ": port " << found.unicastInfo.portNum;
            continue;
        }
        EXPECT_EQ(found.unicastInfo.portNum, c.port);
        // The same address serves all cases, so an accepted entry is removed before the next case.
        EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_REMOVE_ADDR, add.addr), ANVL_SOK);
    }
}

// The port a MAC criterion or a mirror match names for an address it adds must be a
// lookup-engine port: -3 before any entry is written, and no policer is left.
TEST_F(AnvlTarnIoctlTest, AnAddedAddressGetsOnlyAPortOfTheLookupEngine)
{
    open();
    const uint8_t unicast[6] = {0x02, 0x33, 0x44, 0x55, 0x66, 0x77};
    const uint8_t group[6] = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03};
    enum Via { kDstCriterion, kSrcCriterion, kMirror };
    // The refused cases must come before the accepted ones: expectNothingCreated searches the
    // whole engine, and what an accepted case creates is not removed.
    const struct {
        Via via;
        const uint8_t* mac;
        uint32_t port;
        int32_t status;
    } cases[] = {
        {kDstCriterion, unicast, 9, ANVL_EINVALIDPARAMS},  {kDstCriterion, unicast, 16, ANVL_EINVALIDPARAMS},
        {kDstCriterion, group, 9, ANVL_EINVALIDPARAMS},    {kDstCriterion, group, 32, ANVL_EINVALIDPARAMS},
        {kSrcCriterion, unicast, 16, ANVL_EINVALIDPARAMS}, {kMirror, unicast, 16, ANVL_EINVALIDPARAMS},
        {kMirror, group, 40, ANVL_EINVALIDPARAMS},         {kDstCriterion, unicast, 8, ANVL_SOK},
        {kMirror, group, 8, ANVL_SOK},
    };
    for (const auto& c : cases) {
        // Starts as a failure that no case expects, so a case that ran no command could not pass.
        int32_t status = ANVL_EFAIL;
        if (c.via == kMirror) {
            AnvlTarn_SetPortMirroringConfigInArgs mirror = {};
            mirror.enableMatch = true;
            // The mirror matches by table entry, and an address not yet in the table is added with
            // the port given here. It therefore needs the same port check as the policer criteria.
            mirror.matchParams.entryType = ANVL_TARN_TBLENTRYTYPE_ADDR;
            memcpy(mirror.matchParams.macAddrInfo.addr.addr, c.mac, 6);
            mirror.matchParams.macAddrInfo.egressPortNum = c.port;
            status = cmdIn(ANVL_TARN_IOCTL_SET_PORT_MIRROR_CFG, mirror);
        } else {
            AnvlTarn_PolicerMatchParams m = {};
            if (c.via == kDstCriterion) {
                m.policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_DST_MAC;
                memcpy(m.dstMacAddr.addr.addr, c.mac, 6);
                m.dstMacAddr.egressPortNum = c.port;
            } else {
                m.policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_SRC_MAC;
                memcpy(m.srcMacAddr.addr.addr, c.mac, 6);
                m.srcMacAddr.ingressPortNum = c.port;
            }
            AnvlTarn_SetPolicerEntryOutArgs out = {};
            status = setPolicer(m, out);
        }
        const char* via = c.via == kMirror ? "mirror" : c.via == kDstCriterion ? "dst" : "src";
        EXPECT_EQ(status, c.status) << via << " " << c.port;
        // The status alone is not enough: an entry or policer made before the refusal would stay
        // in the engine.
        if (c.status != ANVL_SOK)
            expectNothingCreated(std::string(via) + " " + std::to_string(c.port));
    }
}

// A thread id the policer could not take is refused before the policer and its classifiers
// are made.
TEST_F(AnvlTarnIoctlTest, APolicerThreadConfigWithABadThreadIdCreatesNothing)
{
    open();
    // 64 is the first thread out of range, and the largest value would show a check made after
    // narrowing.
    for (uint32_t thread : {64u, 0xFFFFFFFFu}) {
        AnvlTarn_SetPolicerThreadConfigInArgs in = {};
        in.policerMatch = etherTypeOnPort(OKU_ETHERTYPE_PTP, 1);
        in.threadIdEnable = true;
        in.threadId = thread;
        AnvlTarn_SetPolicerThreadConfigOutArgs out = {};
        EXPECT_EQ(cmd(ANVL_TARN_IOCTL_SET_POLICER_THREADCFG, in, out), ANVL_EINVALIDPARAMS) << thread;
        // Neither the policer nor the ethertype entry may be left, so the check has to come before
        // both are made.
        expectNothingCreated(std::to_string(thread));
    }
    AnvlTarn_SetPolicerThreadConfigInArgs in = {};
    in.policerMatch = etherTypeOnPort(OKU_ETHERTYPE_PTP, 1);
    in.threadIdEnable = true;
    // The highest valid thread. It runs last, because what it creates would fail the search for an
    // empty engine above.
    in.threadId = 63;
    AnvlTarn_SetPolicerThreadConfigOutArgs out = {};
    EXPECT_EQ(cmd(ANVL_TARN_IOCTL_SET_POLICER_THREADCFG, in, out), ANVL_SOK);
    EXPECT_EQ(le9().threadMap(out.policerEntryIndex), 0x8000u | 63u);
}

// A limit takes eight bits of packets per prescale period (1280 periods a second at 320 MHz):
// a rate the field cannot hold is refused with -3 and nothing written, not stored modulo 256.
TEST_F(AnvlTarnIoctlTest, ABroadcastOrMulticastLimitAboveTheFieldIsRefused)
{
    open();
    const uint32_t kFieldMask = 0xFFu;
    const struct {
        bool broadcast;
        bool enable;
        uint32_t pps;
        int32_t status;
        // 326400 is 255 x 1280 and just fits. 327679 still rounds down to 255, while 327680 gives
        // 256 and is refused. Stored modulo 256, 400000 would turn from 312 into 56. With its
        // limit disabled, the same rate is accepted and stored as 0.
        uint32_t field;   // stored on success
    } cases[] = {
        {true, true, 326400, ANVL_SOK, 255},           {false, true, 326400, ANVL_SOK, 255},
        {true, true, 327679, ANVL_SOK, 255},           {true, true, 327680, ANVL_EINVALIDPARAMS, 0},
        {true, true, 400000, ANVL_EINVALIDPARAMS, 0},  {false, true, 327680, ANVL_EINVALIDPARAMS, 0},
        {false, true, 0xFFFFFFFFu, ANVL_EINVALIDPARAMS, 0}, {true, false, 400000, ANVL_SOK, 0},
    };
    for (const auto& c : cases) {
        const uint32_t seeded = 0x0A0B0000u;   // broadcast 10, multicast 11 from before
        le9().store(OKU_TARN_PORTCTL0 + 4 * 1, 0);
        le9().store(OKU_TARN_PORTCTL0 + 4 * 2, seeded);
        // Bits 0 and 3 are cleared beforehand, so a refused call that had already set either of
        // them would show in the comparison below.
        const uint32_t control = le9().reg(OKU_TARN_CONTROL) & ~0x9u;
        le9().store(OKU_TARN_CONTROL, control);
        AnvlTarn_SetBcastMcastRateLimitInArgs set = {};
        set.rateLimitAtTxPort = true;
        set.numPorts = 2;
        // Port 1 is valid and comes first in the record. A driver that wrote port by port would
        // have changed it before reaching the bad rate of port 2.
        set.portPrms[0] = {1, true, true, 1280, 1280};
        // Only the limit under test carries the case's rate; the other is disabled and holds 1280,
        // one packet a period, so it can't cause the refusal.
        set.portPrms[1] = {2, c.broadcast && c.enable, !c.broadcast && c.enable, c.broadcast ? c.pps : 1280,
                           c.broadcast ? 1280 : c.pps};
        EXPECT_EQ(cmdIn(ANVL_TARN_IOCTL_SET_BCAST_MCAST_LIMIT, set), c.status) << c.broadcast << " " << c.pps;
        const uint32_t port2 = le9().reg(OKU_TARN_PORTCTL0 + 4 * 2);
        if (c.status != ANVL_SOK) {
            EXPECT_EQ(port2, seeded) << c.pps;
            EXPECT_EQ(le9().reg(OKU_TARN_PORTCTL0 + 4 * 1) >> 16, 0u) << c.pps;
            EXPECT_EQ(le9().reg(OKU_TARN_CONTROL), control) << c.pps;
            continue;
        }
        // Broadcast limits sit in bits 31:24 and multicast limits in bits 23:16 of the port's
        // control register.
        EXPECT_EQ(port2 >> (c.broadcast ? 24 : 16) & kFieldMask, c.field) << c.broadcast << " " << c.pps;
    }
}

}  // namespace
}  // namespace anvl_test

// Fuzz target: a board-ID EEPROM's contents as the firmware reads them (BoardId.cpp) over the
// wake-up domain's I2C bus from the SoC's EEPROM model: the record stream into the image
// (header and magic, the board-information record, the optional DDR and MAC records, the end
// marker), board detection by name, the early design revision, the MAC count and addresses, and
// the application's MAC list for the switch (AnvlAppBoardUtils) built from both expansion
// boards.
//
// Input: a control byte, then the EEPROM's contents (the rest of the input; bytes past it read
// 0xFF, as the part's unwritten bytes do). Control: bits 1..0 the EEPROM written (the Ethernet
// expansion board, the QSGMII expansion board, the base board, the system-on-module), bit 2 the
// QSGMII expansion board taken off its bus; the others keep the default board's contents.
//
// Checked: a read's image never holds more than its records' room says, the MAC reads hand out
// no more addresses than the buffer holds and the count says, and write nothing past them; the
// application's list, read when its checks would not stop it (an EEPROM whose addresses are
// more than the switch takes holds the start-up in an assertion by design), has the addresses
// both boards give, in order. Between inputs: nothing carries over (every bus and EEPROM is put
// back as at power-on).
#include <cstring>

#include "board/src/Board.h"
#include "drv/anvl/src/AnvlRm.h"
#include "tests/fuzz/FuzzTarget.h"
#include "utils/board/AnvlAppSoc.h"
#include "vsoc/probe/Board.h"

namespace {

using vornet_fuzz::fail;

constexpr uint32_t kMacBytes = BOARD_MAC_ADDRESS_BYTES;
constexpr uint32_t kListEntries = 10;   // the switch's resource partition's list
constexpr uint8_t kGuard = 0xA5;
constexpr uint8_t kWhichMask = 0x03, kQsgmiiOff = 0x04;

vsoc::BoardIdEeprom& eeprom(vsoc::BoardBuses& b, uint8_t which)
{
    vsoc::BoardIdEeprom* const all[4] = {&b.ethernetExpansion, &b.qsgmiiExpansion, &b.baseBoard, &b.som};
    return *all[which & kWhichMask];
}

// Every board's image read; an accepted one within its records' room.
void readImages()
{
    for (uint32_t id = 0; id < BOARD_ID_COUNT; ++id) {
        Board_IDInfo_v2 image{};
        if (Board_getBoardData(&image, id) != BOARD_STATUS_OK)
            continue;
        if (image.boardInfo.boardInfoLength > BOARD_BOARD_INFO_ROOM || image.macInfo.macLength > BOARD_MAC_INFO_ROOM ||
            image.ddrInfo.ddrStructLen > BOARD_DDR_INFO_ROOM)
            fail("an image holds a record longer than its room");
        (void)Board_detectBoard(id);
        (void)Board_isAlpha(id);
    }
}

// The MAC reads of one expansion board into buffers of several sizes; its count, or -1 when
// the board gives none.
int64_t readMacs(uint32_t id)
{
    uint32_t count = 0;
    const bool counted = Board_readMacAddrCount(id, &count) == BOARD_STATUS_OK;
    if (counted && (count == 0 || count > BOARD_MAX_MAC_ADDRESSES))
        fail("a MAC count outside the record's range");
    for (uint32_t room : {0u, 3u, ANVL_RM_NUM_MACADDRESS_MAX, uint32_t{BOARD_MAX_MAC_ADDRESSES}}) {
        uint8_t buf[(BOARD_MAX_MAC_ADDRESSES + 1) * kMacBytes];
        std::memset(buf, kGuard, sizeof buf);
        uint32_t read = 99;
        const Board_STATUS s = Board_readMacAddr(id, buf, room * kMacBytes, &read);
        if ((s == BOARD_STATUS_OK) != counted || read > room || (counted && read != (count < room ? count : room)) ||
            (!counted && read != 0))
            fail("the MAC read disagrees with the MAC count");
        for (uint32_t i = read * kMacBytes; i < sizeof buf; ++i)
            if (buf[i] != kGuard)
                fail("the MAC read wrote past the addresses it gave");
    }
    return counted ? count : -1;
}

// The addresses of one board the application's list takes: false when its checks would stop.
bool takes(uint32_t id, uint32_t& taken, uint32_t allowed, uint8_t (*into)[kMacBytes])
{
    if (Board_detectBoard(id) == 0)
        return true;
    const int64_t count = readMacs(id);
    if (count < 0 || count > allowed)
        return false;
    uint8_t buf[BOARD_MAX_MAC_ADDRESSES * kMacBytes];
    uint32_t read = 0;
    (void)Board_readMacAddr(id, buf, sizeof buf, &read);
    uint32_t n = static_cast<uint32_t>(count);
    n = n < kListEntries - taken ? n : kListEntries - taken;
    std::memcpy(into + taken, buf, n * kMacBytes);
    taken += n;
    return true;
}

void checkMacList()
{
    uint8_t want[kListEntries][kMacBytes];
    uint32_t taken = 0;
    (void)readMacs(BOARD_ID_ETHERNET_EXPANSION);
    (void)readMacs(BOARD_ID_QSGMII_EXPANSION);
    if (!takes(BOARD_ID_ETHERNET_EXPANSION, taken, ANVL_RM_NUM_MACADDRESS_MAX, want))
        return;
    if (!takes(BOARD_ID_QSGMII_EXPANSION, taken, ANVL_RM_NUM_MACADDRESS_MAX - taken, want) || taken == 0)
        return;
    uint8_t list[kListEntries][kMacBytes];
    std::memset(list, kGuard, sizeof list);
    uint32_t count = 99;
    if (AnvlAppSoc_getMacAddrList(ANVL_9G, list, kListEntries, &count) != 0 || count != taken ||
        std::memcmp(list, want, taken * kMacBytes) != 0)
        fail("the application's MAC list is not the boards' addresses");
}

}  // namespace

void vornet_fuzz::startUp() {}

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    vsoc::BoardBuses& buses = vsoc::probe::boardBuses();
    buses.powerOn();
    const uint8_t control = bytes.empty() ? 0 : bytes[0];
    const auto contents = bytes.empty() ? bytes : bytes.subspan(1);
    eeprom(buses, control).setContents({contents.begin(), contents.end()});
    if (control & kQsgmiiOff)
        buses.wakeup.disconnect(buses.qsgmiiExpansion);
    readImages();
    checkMacList();
    buses.powerOn();
}

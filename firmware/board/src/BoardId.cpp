// Board-ID EEPROMs: the record stream read into the fixed image, board detection by the
// recorded name, the early design revision, and the MAC addresses a board carries.
//
// The EEPROM is outside input: every length field is checked against the room its record
// has in the image before anything is copied, and the MAC operations read into a zeroed
// image and hand out only addresses the MAC record really holds.
#include <string.h>

#include "board/src/Board.h"
#include "board/src/BoardI2cTransfer.h"

// Finds out which board is present by reading its ID EEPROM and comparing names, and hands out the
// design-revision check and MAC addresses from the same image. The query functions take a board ID
// that indexes this table, so row order must match the ID numbering. Board_getBoardData sets the
// row's bus and passes its slave address to Board_getIDInfo_v2, which opens the bus, has readImage
// walk the records and closes the bus again. The queries then work only on their own local image,
// so each call reads the EEPROM afresh.
const Board_DetectCfg_t gBoardDetCfg[BOARD_ID_COUNT] = {
    {0, 0x52, BOARD_SOC_DOMAIN_WKUP, "VQZ-RUSK-EXP"},
    {0, 0x52, BOARD_SOC_DOMAIN_WKUP, "VQZ-MELDORA-EXP"},
    {6, 0x52, BOARD_SOC_DOMAIN_MAIN, "VQZ-PLOVEN2-CSI"},
    {6, 0x52, BOARD_SOC_DOMAIN_MAIN, "VQZ-TRAVIK-CSI"},
    {6, 0x52, BOARD_SOC_DOMAIN_MAIN, "VQZ-SODREN-CSI"},
    {0, 0x54, BOARD_SOC_DOMAIN_WKUP, "VQZ-VSC8514-ETH"},
    {0, 0x00, BOARD_SOC_DOMAIN_WKUP, "TBD"},
    {0, 0x50, BOARD_SOC_DOMAIN_WKUP, "Q483VX-HVX2-SOM"},
    {0, 0x51, BOARD_SOC_DOMAIN_WKUP, "VQZ-BASE-QRM"},
};

namespace {

constexpr uint16_t kBoardInfoOffset = BOARD_EEPROM_HEADER_LENGTH;
constexpr uint16_t kBoardPayloadOffset = kBoardInfoOffset + BOARD_EEPROM_RECORD_HEADER_LENGTH;
constexpr char kAlphaRevision[BOARD_DESIGN_REV_LENGTH] = {'E', '2'};

// One EEPROM read: the two offset bytes, high first, then `len` bytes.
Board_STATUS readEeprom(I2C_Handle h, int32_t slave, uint16_t offset, void* buf, uint32_t len)
{
    const uint8_t address[2] = {static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset & 0xFF)};
    return board::i2cTransfer(h, static_cast<uint32_t>(slave), address, sizeof address, buf, len);
}

// Packed so that it overlays the three stored bytes; with normal alignment the length would sit at
// offset 2 and the struct would take four bytes.
struct __attribute__((packed)) RecordHeader {
    uint8_t type;
    uint16_t length;
};
static_assert(sizeof(RecordHeader) == BOARD_EEPROM_RECORD_HEADER_LENGTH);

// Reads an optional record's header into `into` and its payload after it, if its length fits
// the room; moves `offset` past it and reads the next record's header.
Board_STATUS readRecord(I2C_Handle h, int32_t slave, uint16_t& offset, RecordHeader& next, void* into,
                        uint32_t room, bool typeOnlyAfter)
{
    // The length comes from the EEPROM and sizes the read below, so it must be bounded before
    // anything lands in the image.
    if (next.length > room)
        return BOARD_STATUS_BAD_ARGUMENT;
    memcpy(into, &next, sizeof next);
    Board_STATUS s = readEeprom(h, slave, static_cast<uint16_t>(offset + sizeof next),
                                static_cast<uint8_t*>(into) + sizeof next, next.length);
    if (s != BOARD_STATUS_OK)
        return s;
    offset = static_cast<uint16_t>(offset + sizeof next + next.length);
    // After the MAC record only the type byte is fetched, which leaves the old length in `next`;
    // the caller looks at nothing but the type from there on.
    return readEeprom(h, slave, offset, &next, typeOnlyAfter ? 1 : sizeof next);
}

Board_STATUS readImage(I2C_Handle h, int32_t slave, Board_IDInfo_v2* info)
{
    Board_STATUS s = readEeprom(h, slave, 0, &info->headerInfo, sizeof info->headerInfo);
    if (s != BOARD_STATUS_OK)
        return s;
    if (info->headerInfo.magicNumber != BOARD_EEPROM_MAGIC_NUMBER)
        return BOARD_STATUS_BAD_ARGUMENT;
    s = readEeprom(h, slave, kBoardInfoOffset, &info->boardInfo, BOARD_EEPROM_RECORD_HEADER_LENGTH);
    if (s != BOARD_STATUS_OK)
        return s;
    // A length below the full 46 moves the following records forward in the EEPROM but not in the
    // image: with 40, the next record starts at 10 + 40 = 50, while ddrInfo stays at 56.
    const uint16_t boardLength = info->boardInfo.boardInfoLength;
    if (boardLength > BOARD_BOARD_INFO_ROOM)
        return BOARD_STATUS_BAD_ARGUMENT;
    // The read runs on past the name into the fields behind it, up to serialNum. Fields beyond a
    // shorter length keep what the caller's image held.
    s = readEeprom(h, slave, kBoardPayloadOffset, info->boardInfo.boardName, boardLength);
    if (s != BOARD_STATUS_OK)
        return s;
    uint16_t offset = static_cast<uint16_t>(kBoardPayloadOffset + boardLength);
    RecordHeader next{};
    s = readEeprom(h, slave, offset, &next, sizeof next);
    // Both records are optional but are recognised only in this order. When one is absent, its
    // header stays in `next` for the following test.
    if (s == BOARD_STATUS_OK && next.type == BOARD_DDR_INFO_TYPE)
        s = readRecord(h, slave, offset, next, &info->ddrInfo, BOARD_DDR_INFO_ROOM, false);
    if (s == BOARD_STATUS_OK && next.type == BOARD_MAC_INFO_TYPE)
        s = readRecord(h, slave, offset, next, &info->macInfo, BOARD_MAC_INFO_ROOM, true);
    if (s == BOARD_STATUS_OK && next.type == BOARD_END_LIST)
        info->endList = BOARD_END_LIST;
    return s;
}

// The addresses the MAC record holds: its count, bounded by what its length really carries.
Board_STATUS macCountOf(const Board_IDInfo_v2& image, uint32_t* count)
{
    const Board_MacInfo& mac = image.macInfo;
    if (mac.macStructType != BOARD_MAC_INFO_TYPE)
        return BOARD_STATUS_BAD_ARGUMENT;
    // The field stores the count minus 1, giving 1 to 32: a control value of 0x18 yields 3 + 1 = 4
    // addresses, which need a length of at least 2 + 6 * 4 = 26.
    const uint32_t n = ((mac.macControl >> 3) & 0x1F) + 1;
    if (mac.macLength < sizeof mac.macControl + BOARD_MAC_ADDRESS_BYTES * n)
        return BOARD_STATUS_BAD_ARGUMENT;
    *count = n;
    return BOARD_STATUS_OK;
}

}  // namespace

Board_STATUS Board_getIDInfo_v2(Board_IDInfo_v2* info, int32_t slaveAddress)
{
    if (info == nullptr)
        return BOARD_STATUS_BAD_ARGUMENT;
    I2C_Handle h = Board_getI2CHandle(static_cast<int32_t>(gBoardI2cInitCfg.socDomain), gBoardI2cInitCfg.i2cInst);
    if (h == nullptr)
        return BOARD_STATUS_I2C_OPEN_FAILED;
    // The status is kept so that the bus is closed on failure too, and the read's result is the
    // one returned.
    const Board_STATUS s = readImage(h, slaveAddress, info);
    (void)Board_i2cDeInit();
    return s;
}

Board_STATUS Board_getBoardData(Board_IDInfo_v2* info, uint32_t boardID)
{
    if (boardID >= BOARD_ID_COUNT)
        return BOARD_STATUS_BAD_ARGUMENT;
    const Board_DetectCfg_t& row = gBoardDetCfg[boardID];
    // The bus choice goes through the shared I2C configuration and stays in place after the call.
    const Board_I2cInitCfg_t bus = {.i2cInst = row.i2cInst, .socDomain = row.socDomain, .enableIntr = 0};
    (void)Board_setI2cInitConfig(&bus);
    return Board_getIDInfo_v2(info, static_cast<int32_t>(row.slaveAddr));
}

uint32_t Board_detectBoard(uint32_t boardID)
{
    if (boardID >= BOARD_ID_BASE_BOARD)
        return 0;
    Board_IDInfo_v2 image{};
    if (Board_getBoardData(&image, boardID) != BOARD_STATUS_OK)
        return 0;
    // The comparison includes the terminator when the name is shorter than 16 bytes, so a name
    // padded with spaces does not match. A 0 also covers a failed read.
    return strncmp(image.boardInfo.boardName, gBoardDetCfg[boardID].bName, BOARD_BOARD_NAME_LENGTH) == 0 ? 1 : 0;
}

uint32_t Board_isAlpha(uint32_t boardID)
{
    Board_IDInfo_v2 image{};
    if (Board_getBoardData(&image, boardID) != BOARD_STATUS_OK)
        return 0;
    // The revision is two characters without a terminator, hence memcmp. A record too short to
    // reach it leaves zeros here and gives 0.
    return memcmp(image.boardInfo.designRev, kAlphaRevision, sizeof kAlphaRevision) == 0 ? 1 : 0;
}

Board_STATUS Board_readMacAddrCount(uint32_t boardID, uint32_t* macAddrCnt)
{
    if (boardID >= BOARD_ID_BASE_BOARD || macAddrCnt == nullptr)
        return BOARD_STATUS_BAD_ARGUMENT;
    Board_IDInfo_v2 image{};
    Board_STATUS s = Board_getBoardData(&image, boardID);
    // On failure the caller's count is left untouched, unlike in Board_readMacAddr, which reports
    // 0.
    if (s == BOARD_STATUS_OK)
        s = macCountOf(image, macAddrCnt);
    return s;
}

Board_STATUS Board_readMacAddr(uint32_t boardID, uint8_t* macAddrBuf, uint32_t macBufSize, uint32_t* macAddrCnt)
{
    uint32_t n = 0;
    Board_STATUS s = BOARD_STATUS_BAD_ARGUMENT;
    if (boardID < BOARD_ID_BASE_BOARD && macAddrBuf != nullptr) {
        Board_IDInfo_v2 image{};
        s = Board_getBoardData(&image, boardID);
        if (s == BOARD_STATUS_OK)
            s = macCountOf(image, &n);
        if (s == BOARD_STATUS_OK) {
            // A small buffer gets whole addresses only, and the status stays OK: with 4 addresses
            // and 20 bytes, n becomes 3 and 18 bytes are copied. Below 6 bytes the count is 0.
            if (BOARD_MAC_ADDRESS_BYTES * n > macBufSize)
                n = macBufSize / BOARD_MAC_ADDRESS_BYTES;
            memcpy(macAddrBuf, image.macInfo.macAddress, BOARD_MAC_ADDRESS_BYTES * n);
        } else {
            n = 0;
        }
    }
    if (macAddrCnt != nullptr)
        *macAddrCnt = n;
    return s;
}

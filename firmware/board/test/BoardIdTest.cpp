// Board-ID EEPROMs and board detection on a booted kernel, against the EEPROM models on the
// wake-up domain bus: the default board's fitted boards and MAC addresses, and EEPROM
// contents written byte by byte here (records in order, absent, oversized or short).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/src/Board.h"
#include "drv/i2c/test/I2cFixture.h"

namespace {

using namespace i2c_testing;
using Bytes = std::vector<uint8_t>;

// The record stream, spelled out: little-endian lengths, records back to back.
Bytes le16(unsigned v)
{
    // Low byte first: 0x100 becomes 0x00, 0x01. Values must fit in 16 bits.
    return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
}

// Lets the tests write an EEPROM image as a sum of records. The left side is taken by value, so
// the shared pieces stay unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first four bytes are the magic the reader checks. The length field says 0x100 whatever
// records follow.
Bytes header()
{
    return Bytes{0xAA, 0x55, 0x33, 0xEE, 0x01} + le16(0x100);
}

// Builds a payload with the name in bytes 0 to 15, padded with zeros, the revision in bytes 16 and
// 17, and the character '0' in the rest. The default of 46 bytes is the longest the reader
// accepts, and rev must have two characters.
Bytes boardRecord(const std::string& name, const std::string& rev, unsigned length = 46)
{
    Bytes payload(length, '0');
    // Both loops also stop at the payload's length, so a short record cuts the fields instead of
    // writing past the end.
    for (size_t i = 0; i < 16 && i < length; ++i)
        payload[i] = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
    for (size_t i = 0; i < 2 && 16 + i < length; ++i)
        payload[16 + i] = static_cast<uint8_t>(rev[i]);
    return Bytes{0x10} + le16(length) + payload;
}

// The control word always takes two bytes and a greater length adds zeros, so a length of 3 gives
// a record that is one byte too long but consistent in itself.
Bytes ddrRecord(unsigned ctrl, unsigned length = 2)
{
    return Bytes{0x11} + le16(length) + le16(ctrl) + Bytes(length > 2 ? length - 2 : 0, 0);
}

// `stored` addresses of 02:00:00:00:00:<i+1>, under a control word that says `counted`.
Bytes macRecord(unsigned counted, unsigned stored)
{
    Bytes addresses;
    for (unsigned i = 0; i < stored; ++i)
        addresses = addresses + Bytes{0x02, 0, 0, 0, 0, static_cast<uint8_t>(i + 1)};
    // The length follows the stored addresses and the control word follows the claimed count,
    // which starts at bit 3 as count minus one. For 4 counted and 2 stored, the length is 14 and
    // the control word is 24. The count must be at least 1.
    return Bytes{0x13} + le16(2 + 6 * stored) + le16((counted - 1) << 3) + addresses;
}

const Bytes kEnd{0xFE};

// An image the reader fills, every byte preset so untouched parts show.
struct Image {
    // A field that still reads 0x5A after a call was not written by the reader, which is how the
    // tests tell an absent record from one that was read.
    Image() { std::memset(&info, 0x5A, sizeof info); }
    Board_IDInfo_v2 info;
};

class BoardId : public ::testing::Test {
protected:
    void SetUp() override { buses().powerOn(); }
    static vsoc::BoardIdEeprom& ethernet() { return buses().ethernetExpansion; }
};

// Asks for each board ID in turn and compares the answer with the boards the default set-up has
// fitted.
TEST_F(BoardId, DetectionFindsTheDefaultBoardsFittedBoards)
{
    const uint32_t fitted[BOARD_ID_COUNT] = {1, 0, 0, 0, 0, 1, 0, 1, 0};
    for (uint32_t id = 0; id < BOARD_ID_COUNT; ++id)
        EXPECT_EQ(Board_detectBoard(id), fitted[id]) << id;
    // The read count is taken before the call, because the answer 0 alone would not show that the
    // EEPROM was left alone.
    const uint64_t baseReads = buses().baseBoard.reads();
    EXPECT_EQ(Board_detectBoard(BOARD_ID_BASE_BOARD), 0u);
    EXPECT_EQ(buses().baseBoard.reads(), baseReads);   // never read for detection
}

TEST_F(BoardId, ABadMagicIsNotFittedAfterOneTransfer)
{
    // Only the fourth magic byte differs, 0xEF in place of 0xEE, and the records after it are
    // valid, so the refusal can come only from the magic.
    ethernet().setContents(Bytes{0xAA, 0x55, 0x33, 0xEF, 0x01} + le16(0x100) + boardRecord("VQZ-RUSK-EXP", "E1") + kEnd);
    Image image;
    EXPECT_EQ(Board_getBoardData(&image.info, BOARD_ID_ETHERNET_EXPANSION), BOARD_STATUS_BAD_ARGUMENT);
    // Must be checked before the detection below, which reads the EEPROM again. A single read
    // shows that the reader stopped at the header.
    EXPECT_EQ(ethernet().reads(), 1u);
    EXPECT_EQ(Board_detectBoard(BOARD_ID_ETHERNET_EXPANSION), 0u);
}

// Eight addresses of 6 bytes fill 48 of the 60 bytes, so the last one starts at 7 * 6 = 42. The
// separate count call must agree.
TEST_F(BoardId, TheSwitchsMacAddressesReadBack)
{
    uint8_t buf[60] = {};
    uint32_t count = 0;
    EXPECT_EQ(Board_readMacAddr(BOARD_ID_ETHERNET_EXPANSION, buf, sizeof buf, &count), BOARD_STATUS_OK);
    ASSERT_EQ(count, 8u);
    const uint8_t first[6] = {0x02, 0x56, 0x4F, 0x52, 0x00, 0x01}, last[6] = {0x02, 0x56, 0x4F, 0x52, 0x00, 0x08};
    EXPECT_EQ(std::memcmp(buf, first, 6), 0);
    EXPECT_EQ(std::memcmp(buf + 42, last, 6), 0);
    EXPECT_EQ(Board_readMacAddrCount(BOARD_ID_ETHERNET_EXPANSION, &count), BOARD_STATUS_OK);
    EXPECT_EQ(count, 8u);
}

// A 20-byte buffer holds three whole addresses, 18 bytes, out of the four stored. Byte 17 ends the
// third address, and byte 18 must keep its preset value.
TEST_F(BoardId, OnlyWholeAddressesThatFitTheBufferAreCopied)
{
    ethernet().setContents(header() + boardRecord("VQZ-RUSK-EXP", "E1") + macRecord(4, 4) + kEnd);
    uint8_t buf[20];
    std::memset(buf, 0xEE, sizeof buf);
    uint32_t count = 0;
    EXPECT_EQ(Board_readMacAddr(BOARD_ID_ETHERNET_EXPANSION, buf, sizeof buf, &count), BOARD_STATUS_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(buf[17], 3);
    EXPECT_EQ(buf[18], 0xEE);
}

// The reader expects board information, DDR, MAC and end in that order and passes over an absent
// record. A record out of its place ends the reading without an error, so in the third case
// neither the late DDR record nor the end marker is taken.
TEST_F(BoardId, RecordsAreReadInTheirOrderAndAbsentOnesLeftAsTheCallerHadThem)
{
    const struct {
        const char* what;
        Bytes contents;
        bool ddrRead, macRead, endListed;
    } cases[] = {
        {"board information, then the end", header() + boardRecord("VQZ-RUSK-EXP", "E1") + kEnd, false, false, true},
        {"a MAC record without a DDR record", header() + boardRecord("VQZ-RUSK-EXP", "E1") + macRecord(2, 2) + kEnd, false,
         true, true},
        {"a DDR record after the MAC record", header() + boardRecord("VQZ-RUSK-EXP", "E1") + macRecord(1, 1) + ddrRecord(7) + kEnd,
         false, true, false},
        {"all three", header() + boardRecord("VQZ-RUSK-EXP", "E1") + ddrRecord(7) + macRecord(1, 1) + kEnd, true, true, true},
    };
    for (const auto& c : cases) {
        ethernet().setContents(c.contents);
        Image image;
        ASSERT_EQ(Board_getBoardData(&image.info, BOARD_ID_ETHERNET_EXPANSION), BOARD_STATUS_OK) << c.what;
        EXPECT_STREQ(image.info.boardInfo.boardName, "VQZ-RUSK-EXP") << c.what;
        // The preset 0x5A stands for a record that was not read, here and in the two checks on the
        // MAC record and the end marker.
        EXPECT_EQ(image.info.ddrInfo.ddrStructType, c.ddrRead ? BOARD_DDR_INFO_TYPE : 0x5A) << c.what;
        if (c.ddrRead)
            EXPECT_EQ(image.info.ddrInfo.ddrCtrl, 7) << c.what;
        EXPECT_EQ(image.info.macInfo.macStructType, c.macRead ? BOARD_MAC_INFO_TYPE : 0x5A) << c.what;
        EXPECT_EQ(image.info.endList, c.endListed ? BOARD_END_LIST : 0x5A) << c.what;
    }
}

// Each case states a length greater than the matching part of the image can hold, and must be
// refused before that payload is copied.
TEST_F(BoardId, LengthsBeyondTheImagesRoomAreRefused)
{
    const struct {
        const char* what;
        Bytes contents;
    } cases[] = {
        {"board information of 47 bytes", header() + boardRecord("VQZ-RUSK-EXP", "E1", 47) + kEnd},
        {"board information of 0xFFFF bytes", header() + Bytes{0x10} + le16(0xFFFF) + Bytes(64, 'x')},
        {"DDR of 3 bytes", header() + boardRecord("VQZ-RUSK-EXP", "E1") + ddrRecord(7, 3) + kEnd},
        {"MAC of 195 bytes", header() + boardRecord("VQZ-RUSK-EXP", "E1") + Bytes{0x13} + le16(195) + Bytes(195, 0) + kEnd},
    };
    for (const auto& c : cases) {
        ethernet().setContents(c.contents);
        Image image;
        EXPECT_EQ(Board_getBoardData(&image.info, BOARD_ID_ETHERNET_EXPANSION), BOARD_STATUS_BAD_ARGUMENT) << c.what;
        // The end marker and the last byte of the address array lie at the edges an oversized copy
        // would reach, so both must keep their preset.
        EXPECT_EQ(image.info.endList, 0x5A) << c.what;
        EXPECT_EQ(image.info.macInfo.macAddress[sizeof image.info.macInfo.macAddress - 1], 0x5A) << c.what;
        EXPECT_EQ(Board_detectBoard(BOARD_ID_ETHERNET_EXPANSION), 0u) << c.what;
    }
}

// A record that is missing, or holds fewer addresses than it counts, must give no addresses at all
// rather than part of them.
TEST_F(BoardId, AMissingOrShortMacRecordIsAnErrorNotStaleAddresses)
{
    const struct {
        const char* what;
        Bytes contents;
    } cases[] = {
        {"no MAC record", header() + boardRecord("VQZ-RUSK-EXP", "E1") + kEnd},
        {"four counted, two stored", header() + boardRecord("VQZ-RUSK-EXP", "E1") + macRecord(4, 2) + kEnd},
    };
    for (const auto& c : cases) {
        ethernet().setContents(c.contents);
        uint8_t buf[60];
        std::memset(buf, 0xEE, sizeof buf);
        // Starting at 99 shows that the call itself sets the count to 0 when it fails, so a caller
        // never sees an old number.
        uint32_t count = 99;
        EXPECT_EQ(Board_readMacAddr(BOARD_ID_ETHERNET_EXPANSION, buf, sizeof buf, &count), BOARD_STATUS_BAD_ARGUMENT)
            << c.what;
        EXPECT_EQ(count, 0u) << c.what;
        EXPECT_EQ(buf[0], 0xEE) << c.what;
        EXPECT_EQ(Board_readMacAddrCount(BOARD_ID_ETHERNET_EXPANSION, &count), BOARD_STATUS_BAD_ARGUMENT) << c.what;
    }
}

// Goes through refusals that come before any transfer, then a bus that cannot be opened, then an
// EEPROM that does not answer, each with its own status.
TEST_F(BoardId, BadArgumentsAndAnUnopenableBusAreRefused)
{
    uint8_t buf[6];
    uint32_t count = 99;
    EXPECT_EQ(Board_readMacAddr(BOARD_ID_BASE_BOARD, buf, sizeof buf, &count), BOARD_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Board_readMacAddr(0, nullptr, 0, &count), BOARD_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Board_readMacAddrCount(0, nullptr), BOARD_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Board_getIDInfo_v2(nullptr, 0x50), BOARD_STATUS_BAD_ARGUMENT);
    Image image;
    EXPECT_EQ(Board_getBoardData(&image.info, BOARD_ID_COUNT), BOARD_STATUS_BAD_ARGUMENT);
    // Holding instance 0 open makes the reader's own open fail.
    I2C_Handle busy = openInstance(0, false);
    EXPECT_EQ(Board_getBoardData(&image.info, BOARD_ID_SOM), BOARD_STATUS_I2C_OPEN_FAILED);
    // Released before the next check, which has to get as far as a transfer to fail in the way it
    // expects.
    I2C_close(busy);
    // A board whose EEPROM does not answer is a failed transfer.
    EXPECT_EQ(Board_getBoardData(&image.info, BOARD_ID_CAMERA_FUSION), BOARD_STATUS_I2C_TRANSFER_FAILED);
}

// The same base board is asked twice, first with its default revision and then with E2, and only
// the second counts as early. Another board or an ID out of range gives 0.
TEST_F(BoardId, TheBaseBoardsEarlyRevisionIsRecognised)
{
    EXPECT_EQ(Board_isAlpha(BOARD_ID_BASE_BOARD), 0u);
    vsoc::BoardIdEeprom::Profile alpha = vsoc::BoardBuses::baseBoardProfile();
    alpha.designRev = "E2";
    buses().baseBoard.setProfile(alpha);
    EXPECT_EQ(Board_isAlpha(BOARD_ID_BASE_BOARD), 1u);
    EXPECT_EQ(Board_isAlpha(BOARD_ID_ETHERNET_EXPANSION), 0u);
    EXPECT_EQ(Board_isAlpha(BOARD_ID_COUNT), 0u);
}

// The 12-character expected name must match in full: a longer name that begins with it and a name
// one character short are both refused.
TEST_F(BoardId, AtMostSixteenCharactersOfTheNameAreCompared)
{
    const struct {
        const char* name;
        uint32_t fitted;
    } cases[] = {{"VQZ-RUSK-EXP", 1}, {"VQZ-RUSK-EXP-2", 0}, {"VQZ-RUSK-EX", 0}};
    for (const auto& c : cases) {
        ethernet().setContents(header() + boardRecord(c.name, "E1") + kEnd);
        EXPECT_EQ(Board_detectBoard(BOARD_ID_ETHERNET_EXPANSION), c.fitted) << c.name;
    }
}

}  // namespace

// The board-ID EEPROM's model and the writer of its record stream.
#include "sim/devices/board/BoardIdEeprom.h"

#include <algorithm>
#include <cstring>

#include "board/src/BoardIdInfo.h"

namespace vsoc {
namespace {

// Serializes a board profile into the bytes an ID EEPROM holds, and answers I2C transfers from
// those bytes. The record stream is built once, when the profile is set; transfers then just move
// a 16-bit offset over it. That offset outlives a transfer, so a reader writes it first and
// fetches data in a following read.
constexpr std::uint8_t kHeaderStructType = 1;

// Copies the record's memory as it lies, so its layout is the stored format. A smaller `bytes`
// cuts off an unused tail; it must not exceed the record's size.
template <class Record>
void append(std::vector<std::uint8_t>& out, const Record& r, std::size_t bytes = sizeof(Record))
{
    const std::size_t at = out.size();
    out.resize(at + bytes);
    std::memcpy(out.data() + at, &r, bytes);
}

// Longer text is cut at N and no terminator is added. Shorter text leaves the rest of the field as
// it was, zero in build's cleared record.
template <std::size_t N>
void copyText(char (&field)[N], const std::string& text)
{
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

}  // namespace

std::vector<std::uint8_t> BoardIdEeprom::build(const Profile& p)
{
    Board_BoardInfo board{};
    board.boardInfoStructType = BOARD_BOARD_INFO_TYPE;
    board.boardInfoLength = BOARD_BOARD_INFO_ROOM;
    copyText(board.boardName, p.boardName);
    copyText(board.designRev, p.designRev);
    std::vector<std::uint8_t> records;
    append(records, board);
    if (p.ddrRecord) {
        Board_DdrInfo ddr{BOARD_DDR_INFO_TYPE, BOARD_DDR_INFO_ROOM, p.ddrCtrl};
        append(records, ddr);
    }
    if (!p.macs.empty()) {
        Board_MacInfo mac{};
        const std::size_t n = std::min<std::size_t>(p.macs.size(), BOARD_MAX_MAC_ADDRESSES);
        mac.macStructType = BOARD_MAC_INFO_TYPE;
        // The 2 counts the control word. With six-byte addresses, two of them give 14.
        mac.macLength = static_cast<std::uint16_t>(2 + BOARD_MAC_ADDRESS_BYTES * n);
        // The field holds the count less one, from bit 3 up: two addresses give 8. The list is not
        // empty here, so n - 1 cannot wrap.
        mac.macControl = static_cast<std::uint16_t>((n - 1) << 3);
        for (std::size_t i = 0; i < n; ++i)
            for (unsigned b = 0; b < BOARD_MAC_ADDRESS_BYTES; ++b)
                mac.macAddress[BOARD_MAC_ADDRESS_BYTES * i + b] =
                    static_cast<std::uint8_t>(p.macs[i] >> (8 * (BOARD_MAC_ADDRESS_BYTES - 1 - b)));
        append(records, mac, BOARD_EEPROM_RECORD_HEADER_LENGTH + mac.macLength);
    }
    records.push_back(BOARD_END_LIST);
    // Made last because it carries the records' total size, end marker included and header
    // excluded.
    Board_HeaderInfo header{BOARD_EEPROM_MAGIC_NUMBER, kHeaderStructType,
                            static_cast<std::uint16_t>(records.size())};
    std::vector<std::uint8_t> out;
    append(out, header);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

bool BoardIdEeprom::start(bool read)
{
    offsetBytes_ = 0;
    if (read)
        reads_++;
    return true;
}

bool BoardIdEeprom::write(std::uint8_t byte)
{
    // The other half of the offset is kept: bytes 0x01 then 0x20 give 0x0120.
    if (offsetBytes_ == 0)
        offset_ = static_cast<std::uint16_t>((offset_ & 0x00FF) | byte << 8);
    else if (offsetBytes_ == 1)
        offset_ = static_cast<std::uint16_t>((offset_ & 0xFF00) | byte);
    else
        return false;
    offsetBytes_++;
    return true;
}

std::uint8_t BoardIdEeprom::read()
{
    const std::uint8_t b = offset_ < contents_.size() ? contents_[offset_] : 0xFF;
    offset_++;   // 16 bits: wraps by itself
    return b;
}

}  // namespace vsoc

// A board-ID EEPROM on an I2C bus: a read-only byte array addressed by a 16-bit offset.
//
// Modelled: a write transfer's first two bytes set the offset, high byte first; further bytes
// are not acknowledged (the part is write-protected). A read returns bytes from the offset on,
// moving it; the offset is kept across stops and wraps at 64 KiB; bytes past the contents read
// 0xFF. Contents are the record stream of a board profile (header with its magic, a
// board-information record, optional DDR and MAC records, the end marker) or any bytes a test
// sets. Left out: page writes, write cycles, the identification page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devices/board/I2cTarget.h"

namespace vsoc {

class BoardIdEeprom final : public I2cTarget {
public:
    // What one board's EEPROM describes.
    struct Profile {
        std::string boardName;            // up to 16 characters
        std::string designRev = "A1";     // 2 characters
        bool ddrRecord = false;
        std::uint16_t ddrCtrl = 0;
        std::vector<std::uint64_t> macs = {};   // 48-bit addresses; none: no MAC record
    };

    explicit BoardIdEeprom(std::uint16_t address) : address_(address) {}

    // The record stream of `p`, written the way the board's manufacturing writes it.
    static std::vector<std::uint8_t> build(const Profile& p);
    void setContents(std::vector<std::uint8_t> bytes)
    {
        contents_ = std::move(bytes);
        reads_ = 0;
    }
    void setProfile(const Profile& p) { setContents(build(p)); }
    const std::vector<std::uint8_t>& contents() const { return contents_; }
    // Read transfers addressed to it since its contents were set.
    std::uint64_t reads() const { return reads_; }

    std::uint16_t address() const override { return address_; }
    bool start(bool read) override;
    bool write(std::uint8_t byte) override;
    std::uint8_t read() override;

private:
    std::uint16_t address_;
    std::vector<std::uint8_t> contents_;
    std::uint16_t offset_ = 0;
    unsigned offsetBytes_ = 0;   // offset bytes received in the current write transfer
    std::uint64_t reads_ = 0;
};

}  // namespace vsoc

// The board-ID EEPROM's records and the image the board layer reads them into: a header with
// the magic number, then typed records {type, 16-bit length, payload}. Numbers are
// little-endian and the records follow each other without gaps. The image keeps every record
// at a fixed place; the EEPROM's own offsets agree with it only up to the board-information
// record. Shared by the reader and the EEPROM's model, which writes its contents from it.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : uint32_t { BOARD_EEPROM_MAGIC_NUMBER = 0xEE3355AAu };
enum : uint8_t {
    BOARD_BOARD_INFO_TYPE = 0x10,
    BOARD_DDR_INFO_TYPE = 0x11,
    BOARD_MAC_INFO_TYPE = 0x13,
    BOARD_END_LIST = 0xFE,
};
enum : uint32_t {
    BOARD_EEPROM_HEADER_LENGTH = 7,
    BOARD_EEPROM_RECORD_HEADER_LENGTH = 3,
    BOARD_BOARD_NAME_LENGTH = 16,
    BOARD_DESIGN_REV_LENGTH = 2,
    BOARD_MAX_MAC_ADDRESSES = 32,
    BOARD_MAC_ADDRESS_BYTES = 6,
};

struct __attribute__((packed)) Board_HeaderInfo {
    uint32_t magicNumber;
    uint8_t headerStructType;
    uint16_t payloadSize;
};

struct __attribute__((packed)) Board_BoardInfo {
    uint8_t boardInfoStructType;
    uint16_t boardInfoLength;   // payload bytes after this field
    char boardName[BOARD_BOARD_NAME_LENGTH];
    char designRev[BOARD_DESIGN_REV_LENGTH];
    char procNum[4];
    char variant[2];
    char pcbRev[2];
    char schbomRev[2];
    char swRev[2];
    char vendorID[2];
    char buildWeek[2];
    char buildYear[2];
    char boardID[6];
    char serialNum[4];
};

struct __attribute__((packed)) Board_DdrInfo {
    uint8_t ddrStructType;
    uint16_t ddrStructLen;
    uint16_t ddrCtrl;
};

struct __attribute__((packed)) Board_MacInfo {
    uint8_t macStructType;
    uint16_t macLength;
    uint16_t macControl;   // bits 7..3: number of addresses minus 1
    uint8_t macAddress[BOARD_MAX_MAC_ADDRESSES * BOARD_MAC_ADDRESS_BYTES];
};

struct __attribute__((packed)) Board_IDInfo_v2 {
    Board_HeaderInfo headerInfo;
    Board_BoardInfo boardInfo;
    Board_DdrInfo ddrInfo;
    Board_MacInfo macInfo;
    uint8_t endList;
};

static_assert(sizeof(Board_HeaderInfo) == BOARD_EEPROM_HEADER_LENGTH);
static_assert(offsetof(Board_BoardInfo, boardName) == BOARD_EEPROM_RECORD_HEADER_LENGTH);
static_assert(offsetof(Board_DdrInfo, ddrCtrl) == BOARD_EEPROM_RECORD_HEADER_LENGTH);
static_assert(offsetof(Board_MacInfo, macControl) == BOARD_EEPROM_RECORD_HEADER_LENGTH);
static_assert(sizeof(Board_IDInfo_v2) == 259);
static_assert(offsetof(Board_IDInfo_v2, boardInfo) == 7);
static_assert(offsetof(Board_IDInfo_v2, boardInfo.boardName) == 10);
static_assert(offsetof(Board_IDInfo_v2, boardInfo.designRev) == 26);
static_assert(offsetof(Board_IDInfo_v2, boardInfo.serialNum) == 52);
static_assert(offsetof(Board_IDInfo_v2, ddrInfo) == 56);
static_assert(offsetof(Board_IDInfo_v2, macInfo) == 61);
static_assert(offsetof(Board_IDInfo_v2, macInfo.macAddress) == 66);
static_assert(offsetof(Board_IDInfo_v2, endList) == 258);

// Room in the image for each record's payload: the most a length field may say.
enum : uint32_t {
    BOARD_BOARD_INFO_ROOM = sizeof(Board_BoardInfo) - BOARD_EEPROM_RECORD_HEADER_LENGTH,
    BOARD_DDR_INFO_ROOM = sizeof(Board_DdrInfo) - BOARD_EEPROM_RECORD_HEADER_LENGTH,
    BOARD_MAC_INFO_ROOM = sizeof(Board_MacInfo) - BOARD_EEPROM_RECORD_HEADER_LENGTH,
};
static_assert(BOARD_BOARD_INFO_ROOM == 46 && BOARD_DDR_INFO_ROOM == 2 && BOARD_MAC_INFO_ROOM == 194);

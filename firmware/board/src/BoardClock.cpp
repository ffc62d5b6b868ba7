// Module power and clock rates through the device-management controller: the board's tables
// of devices to switch on and of clock rates to set. Every request waits without a time
// limit (the client's own budget bounds a polled exchange).
#include "board/src/BoardInit.h"

#include "drv/pavclient/src/PavclientPm.h"
#include "osal/osal.h"

namespace {

// Switches modules on and sets clock rates by sending requests to the device-management
// controller, driven by constant tables for the MCU and main domains. The module tables go through
// Board_moduleClockEnable and stop at the first failure, while the rate tables go through
// Board_PLLInit and run to the end. The MCU module step also reads the CPU clock back and hands it
// to the OS layer. Board_PLLInit is used on its own as well, by the DDR frequency handshake.
constexpr uint32_t kWait = PAVCLIENT_WAIT_FOREVER;
constexpr uint32_t kModuleOn = 2;
constexpr uint32_t kModuleOnFlagsPsc = 0x202, kModuleOnFlags = 0x602;
constexpr uint32_t kResetReleased = 0;
// Serves both as the state sent in a clock request and as the value compared with the state read
// back.
constexpr uint32_t kClockUnrequested = 0;
constexpr uint32_t kSetFreqFlags = 0x200;
constexpr uint32_t kCpuClockDevice = 250, kCpuClockId = 0;

constexpr uint32_t kClkModuleMcuID[] = {0, 1, 18, 35, 102, 103, 104, 113, 114, 137, 149, 172, 173, 194, 195, 197, 265, 287};
// Pins the row count, so a row lost or added by accident stops the build.
static_assert(sizeof kClkModuleMcuID / sizeof kClkModuleMcuID[0] == 18);
// Modules are switched on in table order, which is not fully sorted: 264 comes last.
constexpr uint32_t kClkModuleMainID[] = {
    47,  49,  50,  51,  52,  90,  91,  92,  93,  105, 106, 107, 108, 109, 110, 111, 112, 119, 120,
    146, 156, 158, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 174, 175, 176, 177,
    178, 179, 180, 181, 182, 183, 184, 185, 187, 188, 189, 190, 191, 192, 193, 239, 240, 241, 242,
    277, 278, 279, 280, 281, 282, 283, 284, 285, 286, 288, 289, 291, 292, 293, 294, 295, 297, 264,
};
static_assert(sizeof kClkModuleMainID / sizeof kClkModuleMainID[0] == 76);

// One row of arguments for Board_PLLInit, with the rate in Hz. The controller must grant that rate
// to the last digit, so a rounded figure would make the row fail.
struct Board_PllClkCfg_t {
    uint32_t zelpavDevID;
    uint32_t zelpavClkID;
    uint64_t clkRate;
};
constexpr Board_PllClkCfg_t kPllClkCfgMcu[] = {
    {0, 1, 60000000},   {265, 1, 400000000}, {0, 3, 60000000},    {172, 4, 80000000},
    {149, 1, 96000000}, {103, 1, 133333333}, {18, 1, 250000000},  {18, 17, 200000000},
    {35, 5, 200000000}, {172, 2, 80000000},  {102, 4, 166666666},
};
static_assert(sizeof kPllClkCfgMcu / sizeof kPllClkCfgMcu[0] == 11);
constexpr Board_PllClkCfg_t kPllClkCfgMain[] = {
    {288, 19, 500000000}, {49, 4, 250000000},   {91, 2, 200000000},   {115, 2, 133330000},  {156, 2, 80000000},
    {266, 1, 50000000},   {239, 5, 250000000},  {119, 22, 192000000}, {92, 2, 192000000},   {49, 11, 192000000},
    {149, 2, 192000000},  {277, 4, 19200000},   {288, 3, 24000000},   {119, 25, 360000000}, {91, 4, 200000000},
    {49, 12, 225000000},  {239, 4, 250000000},  {91, 5, 200000000},   {49, 6, 250000000},   {292, 0, 156250000},
    {174, 2, 196608000},  {49, 13, 196608000},  {153, 0, 550000000},  {144, 0, 550000000},  {125, 0, 750000000},
    {202, 1, 1000000000}, {202, 2, 200000000},  {243, 0, 250000000},  {244, 0, 250000000},  {174, 4, 196608000},
    {2, 4, 294912000},    {49, 17, 196608000},  {139, 71, 12288000},  {157, 139, 520000000},
};
static_assert(sizeof kPllClkCfgMain / sizeof kPllClkCfgMain[0] == 34);

template <size_t N>
Board_STATUS enableAll(const uint32_t (&ids)[N])
{
    // Modules switched on before a failure stay on, and the ones after it are not tried.
    for (uint32_t id : ids)
        if (Board_moduleClockEnable(id) != BOARD_STATUS_OK)
            return BOARD_STATUS_CLOCK_FAILED;
    return BOARD_STATUS_OK;
}

// Every row is tried; the first failure is kept, so a table whose last row took effect
// does not report the rows before it that did not.
template <size_t N>
Board_STATUS setAll(const Board_PllClkCfg_t (&rows)[N])
{
    Board_STATUS first = BOARD_STATUS_OK;
    for (const Board_PllClkCfg_t& r : rows) {
        const Board_STATUS s = Board_PLLInit(r.zelpavDevID, r.zelpavClkID, r.clkRate);
        // With results OK, HW_FAILED, OK, the second row sets first and the third leaves it alone.
        if (first == BOARD_STATUS_OK)
            first = s;
    }
    return first;
}

// The rate from the first parent that grants it exactly; a failure after the parent changed
// puts the old parent back.
int32_t setModuleClkFreq(uint32_t modId, uint32_t clkId, uint64_t clkRate)
{
    uint32_t state = 0, numParents = 0, parent = 0;
    if (Pavclient_pmModuleGetClkStatus(modId, clkId, &state, kWait) != 0 ||
        Pavclient_pmGetModuleClkNumParent(modId, clkId, &numParents, kWait) != 0)
        return BOARD_STATUS_BAD_ARGUMENT;
    // With a single parent there is nothing to switch or restore, so parent stays 0 and is not
    // used.
    if (numParents > 1 && Pavclient_pmGetModuleClkParent(modId, clkId, &parent, kWait) != 0)
        return BOARD_STATUS_BAD_ARGUMENT;
    if (Pavclient_pmModuleClkRequest(modId, clkId, kClockUnrequested, 0, kWait) != 0 || numParents == 0)
        return BOARD_STATUS_BAD_ARGUMENT;
    bool parentChanged = false;
    int32_t status = BOARD_STATUS_BAD_ARGUMENT;
    for (uint32_t i = 0; i < numParents; ++i) {
        if (numParents > 1) {
            // Parent inputs are numbered right after the clock itself: for clock 4, i = 0 selects
            // 5 and i = 1 selects 6. A parent that is refused is skipped.
            if (Pavclient_pmSetModuleClkParent(modId, clkId, clkId + 1 + i, kWait) != 0)
                continue;
            // Recorded before the rate is tried, so that later failures also reach the restore
            // below the loop.
            parentChanged = true;
        }
        uint64_t granted = 0;
        // The query changes no rate; a grant even 1 Hz away from the request moves on to the next
        // parent.
        if (Pavclient_pmQueryModuleClkFreq(modId, clkId, clkRate, &granted, kWait) != 0 || granted != clkRate)
            continue;
        status = Pavclient_pmSetModuleClkFreq(modId, clkId, clkRate, kSetFreqFlags, kWait);
        // A clock that was unrequested on entry is put back in that state once its rate is set; if
        // this request fails, the whole call fails.
        if (status == 0 && state == kClockUnrequested)
            status = Pavclient_pmModuleClkRequest(modId, clkId, state, 0, kWait);
        if (status == 0)
            return BOARD_STATUS_OK;
        // Once a parent has granted the rate, a failure to set it ends the search, and the
        // client's own error code is returned.
        break;
    }
    if (parentChanged)
        (void)Pavclient_pmSetModuleClkParent(modId, clkId, parent, kWait);
    return status;
}

}  // namespace

// Does nothing to a module that is already on: neither its flags nor its reset are touched.
Board_STATUS Board_moduleClockEnable(uint32_t moduleId)
{
    uint32_t moduleState = 0, resetState = 0, contextLoss = 0;
    (void)Pavclient_pmGetModuleState(moduleId, &moduleState, &resetState, &contextLoss, kWait);   // failed: off
    if (moduleState != 0)
        return BOARD_STATUS_OK;
    Board_initParams_t params;
    (void)Board_getInitParams(&params);
    // The default pscMode of 1 picks 0x202 and any other value picks 0x602, so Board_setInitParams
    // has to run before the modules are enabled.
    const uint32_t flags = params.pscMode == 1 ? kModuleOnFlagsPsc : kModuleOnFlags;
    // The reset is released only once the switch-on request has succeeded.
    if (Pavclient_pmSetModuleState(moduleId, kModuleOn, flags, kWait) != 0 ||
        Pavclient_pmSetModuleRst(moduleId, kResetReleased, kWait) != 0)
        return BOARD_STATUS_HW_FAILED;
    return BOARD_STATUS_OK;
}

Board_STATUS Board_moduleClockInitMcu(void)
{
    if (enableAll(kClkModuleMcuID) != BOARD_STATUS_OK)
        return BOARD_STATUS_CLOCK_FAILED;
    uint64_t freqHz = 0;
    Osal_HwAttrs attrs;
    // The OS attributes are read first, so the structure handed back differs only in the CPU
    // frequency.
    if (Pavclient_pmGetModuleClkFreq(kCpuClockDevice, kCpuClockId, &freqHz, kWait) != 0 || Osal_getHwAttrs(&attrs) != 0)
        return BOARD_STATUS_CLOCK_FAILED;
    // Whole kHz, with the remainder dropped: 1000000000 Hz becomes 1000000.
    attrs.cpuFreqKHz = static_cast<int32_t>(freqHz / 1000);
    return Osal_setHwAttrs(OSAL_HWATTR_SET_CPU_FREQ, &attrs) != 0 ? BOARD_STATUS_CLOCK_FAILED : BOARD_STATUS_OK;
}

Board_STATUS Board_moduleClockInitMain(void)
{
    return enableAll(kClkModuleMainID);
}

Board_STATUS Board_PLLInit(uint32_t modId, uint32_t clkId, uint64_t clkRate)
{
    // Folds the two kinds of failure, a bad argument and a client error code, into
    // BOARD_STATUS_HW_FAILED.
    return setModuleClkFreq(modId, clkId, clkRate) == 0 ? BOARD_STATUS_OK : BOARD_STATUS_HW_FAILED;
}

Board_STATUS Board_PLLInitMcu(void)
{
    return setAll(kPllClkCfgMcu);
}

Board_STATUS Board_PLLInitMain(void)
{
    return setAll(kPllClkCfgMain);
}

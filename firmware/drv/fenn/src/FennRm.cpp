// DMA resource manager: bitmaps of this core's resources in the driver instance.
#include "drv/fenn/src/FennRm.h"

#include <array>

#include "drv/fenn/src/Fenn.h"

namespace {

// Keeps the numbered DMA resources of one core as bitmaps in the driver instance and hands them
// out as range start plus bit index. A table with one row per kind supplies the range, bitmap and
// report texts, so a few shared helpers serve nearly all the public functions. An allocation takes
// the lock, clears a set bit and adds the start; a free checks the range, subtracts the start and
// sets the bit again. Fenn_rmInit must fill the bitmaps before the first allocation, after an
// optional check that the compiled partitions do not overlap. Status bits inside a virtual
// interrupt are kept apart, in a 64-bit word of the event, under the same lock.
constexpr char kFile[] = "src/fenn_rm";
constexpr uint32_t kBitsPerWord = 32;
constexpr int32_t kNone = -1;

// One kind of resource: where its range is in the range record and where its bitmap is in
// the instance, with the texts its checks report.
struct RmKind {
    // Plain function pointers taking the record or instance as an argument let one constant table
    // serve several driver instances.
    uint32_t (*start)(const Fenn_RmInitPrms& p);
    uint32_t (*count)(const Fenn_RmInitPrms& p);
    uint32_t* (*bitmap)(Fenn_DrvObj& d);
    // Capacity of the bitmap in 32-bit words. The count in the range record is configured
    // separately and may exceed it, so the index is tested against this before a word is touched.
    uint32_t words;
    const char* wordCheck;
    const char* doubleFreeCheck;
    // A null text silences the report for that bound, but a number failing the bound is still
    // refused.
    const char* lowCheck;    // the free's range checks, in the order they are made
    const char* highCheck;
};

// The field name is pasted into both accessors: TxCh reads startTxCh and numTxCh. The array sizes
// are enumerators, not macros, so #ARR yields the name itself even when it arrives through
// FENN_RM_CH_KIND.
#define FENN_RM_KIND(field, flag, ARR, low, high)                                                        \
    RmKind                                                                                               \
    {                                                                                                    \
        [](const Fenn_RmInitPrms& p) { return p.start##field; }, [](const Fenn_RmInitPrms& p) { return p.num##field; }, \
            [](Fenn_DrvObj& d) { return &d.flag[0]; }, ARR, "offset < " #ARR,                            \
            "(drvHandle->" #flag "[offset] & bitMask) == 0U", low, high                                  \
    }
#define FENN_RM_CH_KIND(field, flag, ARR, lowText)                               \
    FENN_RM_KIND(field, flag, ARR, lowText,                                      \
                 "chNum < (rmInitPrms->start" #field " + rmInitPrms->num" #field ")")
// The index must be a literal, because the lambdas capture nothing and so can convert to function
// pointers. The texts say kebId, so the four rows report alike.
#define FENN_RM_KEB_KIND(i)                                                                                \
    RmKind                                                                                                 \
    {                                                                                                      \
        [](const Fenn_RmInitPrms& p) { return p.startKebCh[i]; }, [](const Fenn_RmInitPrms& p) { return p.numKebCh[i]; }, \
            [](Fenn_DrvObj& d) { return &d.kebChFlag[i][0]; }, FENN_RM_KEB_CH_ARR_SIZE,                    \
            "offset < FENN_RM_KEB_CH_ARR_SIZE", "(drvHandle->kebChFlag[kebId][offset] & bitMask) == 0U",   \
            "chNum >= rmInitPrms->startKebCh[kebId]",                                                      \
            "chNum < (rmInitPrms->startKebCh[kebId] + rmInitPrms->numKebCh[kebId])"                         \
    }

// These values index kKindTable, so both must keep the same order. kKeb0 to kKeb3 must also stay
// consecutive, since external channels pick their row as kKeb0 + kebId.
enum Kind : uint32_t {
    kBlkCopy, kBlkCopyHc, kBlkCopyUhc, kTx, kRx, kTxHc, kRxHc, kTxUhc, kRxUhc,
    kKeb0, kKeb1, kKeb2, kKeb3, kFreeRing, kFreeFlow, kGlobalEvent, kVintr, kCoreIntr, kProxy, kRingMon,
    // Sizes the table. A kind added here without a row would leave null function pointers, which
    // Fenn_rmInit would call.
    kKinds
};

// In the order the bitmaps are filled at initialisation.
const RmKind kKindTable[kKinds] = {
    FENN_RM_CH_KIND(BlkCopyCh, blkCopyChFlag, FENN_RM_BLK_COPY_CH_ARR_SIZE, "chNum >= (rmInitPrms->startBlkCopyCh)"),
    FENN_RM_CH_KIND(BlkCopyHcCh, blkCopyHcChFlag, FENN_RM_BLK_COPY_HC_CH_ARR_SIZE, "chNum >= (rmInitPrms->startBlkCopyHcCh)"),
    FENN_RM_CH_KIND(BlkCopyUhcCh, blkCopyUhcChFlag, FENN_RM_BLK_COPY_UHC_CH_ARR_SIZE, "chNum >= (rmInitPrms->startBlkCopyUhcCh)"),
    FENN_RM_CH_KIND(TxCh, txChFlag, FENN_RM_TX_CH_ARR_SIZE, "chNum >= (rmInitPrms->startTxCh)"),
    FENN_RM_CH_KIND(RxCh, rxChFlag, FENN_RM_RX_CH_ARR_SIZE, "chNum >= rmInitPrms->startRxCh"),
    FENN_RM_CH_KIND(TxHcCh, txHcChFlag, FENN_RM_TX_HC_CH_ARR_SIZE, "chNum >= (rmInitPrms->startTxHcCh)"),
    FENN_RM_CH_KIND(RxHcCh, rxHcChFlag, FENN_RM_RX_HC_CH_ARR_SIZE, "chNum >= rmInitPrms->startRxHcCh"),
    FENN_RM_CH_KIND(TxUhcCh, txUhcChFlag, FENN_RM_TX_UHC_CH_ARR_SIZE, "chNum >= (rmInitPrms->startTxUhcCh)"),
    FENN_RM_CH_KIND(RxUhcCh, rxUhcChFlag, FENN_RM_RX_UHC_CH_ARR_SIZE, "chNum >= rmInitPrms->startRxUhcCh"),
    FENN_RM_KEB_KIND(0),
    FENN_RM_KEB_KIND(1),
    FENN_RM_KEB_KIND(2),
    FENN_RM_KEB_KIND(3),
    FENN_RM_KIND(FreeRing, freeRingFlag, FENN_RM_FREE_RING_ARR_SIZE, nullptr,
                 "ringNum < (freeRingOffset + rmInitPrms->numFreeRing)"),
    FENN_RM_KIND(FreeFlow, freeFlowFlag, FENN_RM_FREE_FLOW_ARR_SIZE, nullptr, nullptr),
    FENN_RM_KIND(GlobalEvent, globalEventFlag, FENN_RM_GLOBAL_EVENT_ARR_SIZE, "globalEvent >= rmInitPrms->startGlobalEvent",
                 "globalEvent < (rmInitPrms->startGlobalEvent + rmInitPrms->numGlobalEvent)"),
    FENN_RM_KIND(Vintr, vintrFlag, FENN_RM_VINTR_ARR_SIZE, "vintrNum >= rmInitPrms->startVintr",
                 "vintrNum < (rmInitPrms->startVintr + rmInitPrms->numVintr)"),
    FENN_RM_KIND(IrIntr, coreIntrFlag, FENN_RM_CORE_INTR_ARR_SIZE, "coreIntrNum >= rmInitPrms->startIrIntr",
                 "coreIntrNum < (rmInitPrms->startIrIntr + rmInitPrms->numIrIntr)"),
    FENN_RM_KIND(Proxy, proxyFlag, FENN_RM_PROXY_ARR_SIZE, "proxyNum >= rmInitPrms->startProxy",
                 "proxyNum < (rmInitPrms->startProxy + rmInitPrms->numProxy)"),
    FENN_RM_KIND(RingMon, ringMonFlag, FENN_RM_RING_MON_ARR_SIZE, nullptr,
                 "ringMonNum < (rmInitPrms->startRingMon + rmInitPrms->numRingMon)"),
};

// Bits are stored relative to a kind's start, so these ranges must not change once numbers have
// been handed out; the same bit would then mean another number.
const Fenn_RmInitPrms& rangesOf(Fenn_DrvHandle drv) { return drv->initPrms.rmInitPrms; }

// On false nothing is held, so the caller must leave without calling unlock.
bool lock(Fenn_DrvHandle drv) { return Fenn_rmLockTake(drv, kFile); }

void unlock(Fenn_DrvHandle drv) { Fenn_rmLockGive(drv); }

// Index 37 is bit 5 of word 1: 37 / 32 picks the word and 37 % 32 the bit.
uint32_t bitMask(uint32_t index) { return 1u << (index % kBitsPerWord); }

// Takes index `want`, or the lowest free index when `want` is kNone; kNone when nothing is
// free. The caller holds rmLock.
int32_t takeIndex(Fenn_DrvHandle drv, const RmKind& k, int32_t want)
{
    const uint32_t count = k.count(rangesOf(drv));
    uint32_t* map = k.bitmap(*drv);
    // One loop serves both modes: any index scans 0 to count - 1, while want = 5 gives first 5 and
    // last 6, a single pass.
    const uint32_t first = want == kNone ? 0 : static_cast<uint32_t>(want);
    const uint32_t last = want == kNone ? count : first + 1;
    // The test against count also stops a wanted index beyond the range, and an empty range falls
    // straight through to kNone.
    for (uint32_t i = first; i < last && i < count; ++i) {
        // Guards the read below when the configured count is larger than the bitmap. With one word
        // and a count of 40, a scan that finds 0 to 31 taken reports at 32 and gives up.
        if (i / kBitsPerWord >= k.words) {
            Fenn_assertReport(drv, __LINE__, kFile, k.wordCheck);
            return kNone;
        }
        if ((map[i / kBitsPerWord] & bitMask(i)) != 0) {
            // Clearing the bit is what marks the index as taken, so test and clear must happen
            // under one hold of the lock.
            map[i / kBitsPerWord] &= ~bitMask(i);
            return static_cast<int32_t>(i);
        }
    }
    return kNone;
}

// Gives index back. The caller holds rmLock. An index outside the bitmap changes nothing.
void returnIndex(Fenn_DrvHandle drv, const RmKind& k, uint32_t index)
{
    // Must come before the word is addressed, as the reference below would otherwise lie outside
    // the array.
    if (index / kBitsPerWord >= k.words) {
        Fenn_assertReport(drv, __LINE__, kFile, k.wordCheck);
        return;
    }
    uint32_t& word = k.bitmap(*drv)[index / kBitsPerWord];
    // A set bit means the index is already free, so this free has no matching allocation. It is
    // reported and the bitmap stays as it is.
    if ((word & bitMask(index)) != 0) {
        Fenn_assertReport(drv, __LINE__, kFile, k.doubleFreeCheck);
        return;
    }
    word |= bitMask(index);
}

uint32_t allocAny(Fenn_DrvHandle drv, Kind kind, uint32_t invalid)
{
    // A missing lock hook and an exhausted range give the caller the same invalid value.
    if (!lock(drv)) return invalid;
    const int32_t i = takeIndex(drv, kKindTable[kind], kNone);
    unlock(drv);
    // The index is relative: start 16 and index 3 give number 19. This can run after the unlock
    // because the cleared bit already reserves the number.
    return i == kNone ? invalid : kKindTable[kind].start(rangesOf(drv)) + static_cast<uint32_t>(i);
}

// A channel class or core interrupts: the lowest free number, or the preferred one if it is
// this core's and free.
uint32_t allocNumber(Fenn_DrvHandle drv, Kind kind, uint32_t preferred, uint32_t any, uint32_t invalid)
{
    if (preferred == any) return allocAny(drv, kind, invalid);
    const RmKind& k = kKindTable[kind];
    const uint32_t start = k.start(rangesOf(drv));
    // The lower bound is tested first so that the unsigned subtraction cannot wrap. With start 20
    // and count 4, 23 passes as index 3 and 24 is refused as index 4. The refusal prints nothing.
    if (preferred < start || preferred - start >= k.count(rangesOf(drv))) return invalid;
    if (!lock(drv)) return invalid;
    const int32_t i = takeIndex(drv, k, static_cast<int32_t>(preferred - start));
    unlock(drv);
    return i == kNone ? invalid : preferred;
}

// True when `num` lies in the kind's range; each failed bound is reported. A number outside
// its range is refused whole: no bit is written for it.
bool inRange(Fenn_DrvHandle drv, const RmKind& k, uint32_t num, uint32_t start, bool upperFirst)
{
    // The start is a parameter because free rings count from a base that is not in the range
    // record. With a count of 0 no number can satisfy both bounds.
    const bool low = num >= start;
    const bool high = num < start + k.count(rangesOf(drv));
    // The line number passed on is that of the lambda for either bound, so only the text tells
    // them apart.
    const auto report = [&](bool ok, const char* text) {
        if (!ok && text != nullptr) Fenn_assertReport(drv, __LINE__, kFile, text);
    };
    // upperFirst changes only the order of the reports, not the result.
    report(upperFirst ? high : low, upperFirst ? k.highCheck : k.lowCheck);
    report(upperFirst ? low : high, upperFirst ? k.lowCheck : k.highCheck);
    return low && high;
}

void freeChannel(Fenn_DrvHandle drv, Kind kind, uint32_t chNum)
{
    const RmKind& k = kKindTable[kind];
    // The lock comes before the range check here, so with a missing lock hook only the hook is
    // reported, not a bad number.
    if (!lock(drv)) return;
    const uint32_t start = k.start(rangesOf(drv));
    // The range check must come first: it proves chNum >= start, so the subtraction cannot wrap.
    if (inRange(drv, k, chNum, start, false)) returnIndex(drv, k, chNum - start);
    unlock(drv);
}

// Global events, virtual interrupts and core interrupts check their range before the lock.
void freeRangeFirst(Fenn_DrvHandle drv, Kind kind, uint32_t num)
{
    const RmKind& k = kKindTable[kind];
    const uint32_t start = k.start(rangesOf(drv));
    // Only the ranges are read here, not the bitmap, so no lock is needed, and a bad number is
    // reported even when a lock hook is missing.
    if (!inRange(drv, k, num, start, true)) return;
    if (!lock(drv)) return;
    returnIndex(drv, k, num - start);
    unlock(drv);
}

// Free rings and ring monitors: a number below `base` is not this manager's and is ignored.
void freeAboveBase(Fenn_DrvHandle drv, Kind kind, uint32_t num, uint32_t base)
{
    // Returns silently. It also means the lower bound in inRange cannot fail for these kinds,
    // which is why their rows have no text for it.
    if (num < base) return;
    const RmKind& k = kKindTable[kind];
    if (!inRange(drv, k, num, base, true)) return;
    if (!lock(drv)) return;
    returnIndex(drv, k, num - base);
    unlock(drv);
}

uint32_t channelRingBase(Fenn_DrvHandle drv)
{
    const OKU_FennpCfg& e = drv->fennpRegs;
    // Free rings are numbered after the rings of these three channel groups: counts of 100, 20 and
    // 100 put the base at 220. Allocation and free both add this sum, so the counts must be the
    // same at both times.
    return e.txChanCnt + e.txExtKebChanCnt + e.rxChanCnt;
}

// The external-channel checks made before the lock; false when the description cannot be read.
bool kebInfoUsable(Fenn_DrvHandle drv, const Fenn_KebInstInfo* kebInfo)
{
    // The null test must return before kebId is read.
    if (!FENN_CHECK(drv, kFile, kebInfo != NULL_PTR)) return false;
    // kebId indexes the start and count arrays and selects the table row, so it has to be bounded
    // before either use.
    return FENN_CHECK(drv, kFile, kebInfo->kebId < FENN_NUM_KEB_INSTANCE);
}

// Event status bits live in the owner's word: the master's, or the event's own.
Fenn_EventHandle vintrBitOwner(Fenn_EventHandle eventHandle)
{
    // Events under one master draw from the same word, so two of them cannot get the same bit.
    // Only one level is followed; a master's own master is not looked at.
    return eventHandle->eventPrms.masterEventHandle != nullptr ? eventHandle->eventPrms.masterEventHandle : eventHandle;
}

}  // namespace

bool Fenn_rmLockTake(Fenn_DrvHandle drvHandle, const char* file)
{
    // Both hooks are tested before deciding, so two missing hooks give two reports, and the mutex
    // is not taken when it could not be released.
    const bool canLock = FENN_CHECK(drvHandle, file, drvHandle->initPrms.osalPrms.lockMutex != (Fenn_OsalMutexLockFxn) NULL_PTR);
    const bool canUnlock = FENN_CHECK(drvHandle, file, drvHandle->initPrms.osalPrms.unlockMutex != (Fenn_OsalMutexUnlockFxn) NULL_PTR);
    if (!canLock || !canUnlock) return false;
    drvHandle->initPrms.osalPrms.lockMutex(drvHandle->rmLock);
    return true;
}

// Calls the hook untested, so it may be used only after Fenn_rmLockTake returned true.
void Fenn_rmLockGive(Fenn_DrvHandle drvHandle) { drvHandle->initPrms.osalPrms.unlockMutex(drvHandle->rmLock); }

void FennRmInitPrms_init(uint32_t instId, Fenn_RmInitPrms* rmInitPrms)
{
    // Copies the whole row, so the caller can adjust its ranges without touching the constant
    // table. A null destination is ignored.
    if (rmInitPrms != nullptr) *rmInitPrms = *Fenn_rmGetDefaultCfg(instId);
}

const Fenn_RmInitPrms* Fenn_rmGetDefaultCfg(uint32_t instId)
{
    // Any id other than the MCU one selects the main table. The row is that of the core making the
    // call, whose id must be below FENN_RM_NUM_CORES.
    const Fenn_RmInitPrms* table = instId == FENN_INST_ID_MCU_0 ? gFennRmDefCfg_McuHembo : gFennRmDefCfg_MainHembo;
    return &table[Fenn_getCoreId()];
}

int32_t Fenn_rmInit(Fenn_DrvHandle drvHandle)
{
    // Tests the compiled tables, not the ranges in this instance's own parameters. A failure
    // returns before a single bit is set.
    if (drvHandle->initPrms.skipRmOverlapCheck == 0) {
        const int32_t status = Fenn_rmCheckDefaultCfg();
        if (status != 0) return status;
    }
    // Bits are only set, never cleared, and no lock is taken. The bitmaps must therefore be zero
    // beforehand, and a later call would make numbers in use look free.
    for (const RmKind& k : kKindTable) {
        uint32_t* map = k.bitmap(*drvHandle);
        const uint32_t count = k.count(rangesOf(drvHandle));
        for (uint32_t i = 0; i < count; ++i) {
            // A count beyond the bitmap does not fail the initialisation: the excess indexes are
            // reported one by one and stay unavailable. One word with a count of 40 gives eight
            // reports, for 32 to 39.
            if (i / kBitsPerWord >= k.words)
                Fenn_assertReport(drvHandle, __LINE__, kFile, k.wordCheck);
            else
                map[i / kBitsPerWord] |= bitMask(i);
        }
    }
    return FENN_SOK;
}

int32_t Fenn_rmCheckDefaultCfg(void)
{
    // The values follow the field order of Fenn_RmInstCheckPrms. This run covers two cores from id
    // 8, the next one eight cores from id 0, so together they cover the ten rows. Own and cross
    // tables swap places between the runs.
    const Fenn_RmInstCheckPrms mcu = {2, 8, 48, 48, 0, 160, 48, 1536, 256, 64, 32, gFennRmDefCfg_McuHembo, gFennRmDefCfg_MainHembo};
    const Fenn_RmInstCheckPrms main = {8, 0, 140, 140, 160, 534, 160, 4608, 256, 64, 32, gFennRmDefCfg_MainHembo, gFennRmDefCfg_McuHembo};
    // Each single check yields 0 or -1, so failures cannot cancel out: the sum is 0 only if all
    // passed, and otherwise minus the number of failed checks.
    return Fenn_rmCheckInstOverlap(&mcu) + Fenn_rmCheckInstOverlap(&main);
}

namespace {

// Set by the largest user, checkChannelSpace, with 10 rows times 6 classes. add does not test for
// a full list, so this must grow along with the cores or classes.
constexpr uint32_t kMaxCheckEntries = 60;

// Collects ranges in two parallel arrays, the form Fenn_rmCheckOverlap takes. Only the first n
// entries are initialised.
struct CheckList {
    uint32_t start[kMaxCheckEntries];
    uint32_t num[kMaxCheckEntries];
    uint32_t n = 0;

    void add(uint32_t s, uint32_t c)
    {
        start[n] = s;
        num[n] = c;
        ++n;
    }
    int32_t check(uint32_t maxRes) const { return Fenn_rmCheckOverlap(start, num, n, maxRes); }
};

// The channel space of one direction: every row's three block-copy classes and the
// direction's three classes.
int32_t checkChannelSpace(const Fenn_RmInitPrms* rows, Kind uhc, Kind hc, Kind normal, uint32_t maxCh)
{
    // Block-copy ranges enter both the transmit and the receive run, so such a channel reserves
    // its number in both directions, while a plain transmit and a plain receive channel may share
    // a number.
    CheckList list;
    for (uint32_t r = 0; r < FENN_RM_NUM_CORES; ++r)
        for (Kind k : std::array<Kind, 6>{kBlkCopy, kBlkCopyHc, kBlkCopyUhc, normal, hc, uhc})
            list.add(kKindTable[k].start(rows[r]), kKindTable[k].count(rows[r]));
    return list.check(maxCh);
}

int32_t checkRows(const Fenn_RmInitPrms* rows, Kind kind, uint32_t maxRes)
{
    CheckList list;
    for (uint32_t r = 0; r < FENN_RM_NUM_CORES; ++r) list.add(kKindTable[kind].start(rows[r]), kKindTable[kind].count(rows[r]));
    return list.check(maxRes);
}

// Events and virtual interrupts: both instances' rows of the cores checked share one space.
int32_t checkCrossRows(const Fenn_RmInstCheckPrms* prms, Kind kind, uint32_t maxRes)
{
    // Takes only the rows of the cores in this run, from both tables: rows 8 and 9 give 4 entries
    // for the MCU run, rows 0 to 7 give 16 for the main one.
    CheckList list;
    for (uint32_t c = prms->startCoreId; c < prms->startCoreId + prms->numCores; ++c) {
        list.add(kKindTable[kind].start(prms->selfCfg[c]), kKindTable[kind].count(prms->selfCfg[c]));
        list.add(kKindTable[kind].start(prms->crossCfg[c]), kKindTable[kind].count(prms->crossCfg[c]));
    }
    return list.check(maxRes);
}

}  // namespace

int32_t Fenn_rmCheckInstOverlap(const Fenn_RmInstCheckPrms* prms)
{
    const Fenn_RmInitPrms* rows = prms->selfCfg;
    // The status is summed rather than returned early, so the remaining spaces are checked after a
    // failure too.
    int32_t status = checkChannelSpace(rows, kTxUhc, kTxHc, kTx, prms->maxTxCh);
    status += checkChannelSpace(rows, kRxUhc, kRxHc, kRx, prms->maxRxCh);

    // The four external groups share one number space, so they go into one list and may not
    // overlap each other either. Under a limit of 0 an entry passes only with start 0 and count 0.
    CheckList keb;
    for (Kind k : std::array<Kind, 4>{kKeb0, kKeb1, kKeb2, kKeb3})
        for (uint32_t r = 0; r < FENN_RM_NUM_CORES; ++r) keb.add(kKindTable[k].start(rows[r]), kKindTable[k].count(rows[r]));
    status += keb.check(prms->maxKebCh);

    status += checkRows(rows, kFreeRing, prms->maxFreeRing);
    status += checkRows(rows, kFreeFlow, prms->maxFreeFlow);
    status += checkCrossRows(prms, kGlobalEvent, prms->maxEvents);
    status += checkCrossRows(prms, kVintr, prms->maxVintr);

    CheckList proxies;
    for (uint32_t r = 0; r < FENN_RM_NUM_CORES; ++r) {
        // The core's own proxy thread enters as a range of one, so it can neither lie in an
        // allocatable proxy range nor equal another core's thread.
        proxies.add(rows[r].proxyThreadNum, 1);
        proxies.add(rows[r].startProxy, rows[r].numProxy);
    }
    status += proxies.check(prms->maxProxy);

    status += checkRows(rows, kRingMon, prms->maxRingMon);
    return status;
}

int32_t Fenn_rmCheckOverlap(const uint32_t* startRes, const uint32_t* numRes, uint32_t numEntries, uint32_t maxRes)
{
    // 150 words hold 4800 numbers, enough for the largest limit passed above, 4608, which needs
    // 144.
    constexpr uint32_t kScratchWords = 150;
    uint32_t taken[kScratchWords] = {};
    for (uint32_t e = 0; e < numEntries; ++e) {
        // The sum is made in 64 bits so that a huge start or count cannot wrap and pass; the
        // 32-bit sum in the loop below is then exact. With a limit of 48, start 40 and count 8
        // pass, but count 9 fails.
        if (static_cast<uint64_t>(startRes[e]) + numRes[e] > maxRes) return -1;
        for (uint32_t r = startRes[e]; r < startRes[e] + numRes[e]; ++r) {
            if (r / kBitsPerWord >= kScratchWords) return -1;
            // Here a set bit means taken, the reverse of the instance bitmaps. Finding one means
            // that an earlier entry already claimed this number.
            if ((taken[r / kBitsPerWord] & bitMask(r)) != 0) return -1;
            taken[r / kBitsPerWord] |= bitMask(r);
        }
    }
    return 0;
}

// Produces an allocate and free pair for one channel class. The names must match the declarations
// in the header, which also give them C linkage.
#define FENN_RM_CHANNEL_CLASS(Name, kind)                                                                       \
    uint32_t Fenn_rmAlloc##Name(uint32_t preferredChNum, Fenn_DrvHandle drvHandle)                               \
    {                                                                                                           \
        return allocNumber(drvHandle, kind, preferredChNum, FENN_DMA_CH_ANY, FENN_DMA_CH_INVALID);              \
    }                                                                                                           \
    void Fenn_rmFree##Name(uint32_t chNum, Fenn_DrvHandle drvHandle) { freeChannel(drvHandle, kind, chNum); }

FENN_RM_CHANNEL_CLASS(BlkCopyCh, kBlkCopy)
FENN_RM_CHANNEL_CLASS(BlkCopyHcCh, kBlkCopyHc)
FENN_RM_CHANNEL_CLASS(BlkCopyUhcCh, kBlkCopyUhc)
FENN_RM_CHANNEL_CLASS(TxCh, kTx)
FENN_RM_CHANNEL_CLASS(TxHcCh, kTxHc)
FENN_RM_CHANNEL_CLASS(TxUhcCh, kTxUhc)
FENN_RM_CHANNEL_CLASS(RxCh, kRx)
FENN_RM_CHANNEL_CLASS(RxHcCh, kRxHc)
FENN_RM_CHANNEL_CLASS(RxUhcCh, kRxUhc)

uint32_t Fenn_rmAllocExtCh(uint32_t preferredChNum, Fenn_DrvHandle drvHandle, const Fenn_KebInstInfo* kebInfo)
{
    if (!kebInfoUsable(drvHandle, kebInfo)) return FENN_DMA_CH_INVALID;
    const uint32_t kebId = kebInfo->kebId;
    const Fenn_RmInitPrms* rmInitPrms = &rangesOf(drvHandle);
    // These three checks only report; the allocation goes on whatever they find. For an instance
    // with channels 100 to 119, a partition of start 104 and count 16 ends exactly at the limit of
    // 120 and passes.
    FENN_CHECK(drvHandle, kFile, rmInitPrms->startKebCh[kebId] >= kebInfo->startCh);
    FENN_CHECK(drvHandle, kFile, rmInitPrms->startKebCh[kebId] < (kebInfo->startCh + kebInfo->numCh));
    FENN_CHECK(drvHandle, kFile, (rmInitPrms->startKebCh[kebId] + rmInitPrms->numKebCh[kebId]) <= (kebInfo->startCh + kebInfo->numCh));

    const RmKind& k = kKindTable[kKeb0 + kebId];
    // Unlike in the other channel classes, the preferred value is an index into this core's range,
    // not a channel number. The result is a channel number: with start 104, a preference of 3
    // returns 107.
    if (preferredChNum != FENN_DMA_CH_ANY && preferredChNum >= rmInitPrms->numKebCh[kebId]) return FENN_DMA_CH_INVALID;
    if (!lock(drvHandle)) return FENN_DMA_CH_INVALID;
    const int32_t i = takeIndex(drvHandle, k, preferredChNum == FENN_DMA_CH_ANY ? kNone : static_cast<int32_t>(preferredChNum));
    unlock(drvHandle);
    return i == kNone ? FENN_DMA_CH_INVALID : rmInitPrms->startKebCh[kebId] + static_cast<uint32_t>(i);
}

void Fenn_rmFreeExtCh(uint32_t chNum, Fenn_DrvHandle drvHandle, const Fenn_KebInstInfo* kebInfo)
{
    if (!kebInfoUsable(drvHandle, kebInfo)) return;
    // chNum is the full channel number that Fenn_rmAllocExtCh returned, not the index it accepted,
    // and kebInfo must name the same instance.
    freeChannel(drvHandle, static_cast<Kind>(kKeb0 + kebInfo->kebId), chNum);
}

uint32_t Fenn_rmAllocCoreIntr(uint32_t preferredCoreIntrNum, Fenn_DrvHandle drvHandle)
{
    // Core interrupts have their own "any" and "invalid" values, which is why allocNumber takes
    // both as arguments.
    return allocNumber(drvHandle, kCoreIntr, preferredCoreIntrNum, FENN_CORE_INTR_ANY, FENN_INTR_INVALID);
}

void Fenn_rmFreeCoreIntr(uint32_t coreIntrNum, Fenn_DrvHandle drvHandle) { freeRangeFirst(drvHandle, kCoreIntr, coreIntrNum); }

uint16_t Fenn_rmAllocFreeRing(Fenn_DrvHandle drvHandle)
{
    if (!lock(drvHandle)) return FENN_RING_INVALID;
    const int32_t i = takeIndex(drvHandle, kKindTable[kFreeRing], kNone);
    unlock(drvHandle);
    if (i == kNone) return FENN_RING_INVALID;
    // With a channel base of 220, a start of 10 and index 2 the ring is 232. The sum must fit in
    // 16 bits.
    return static_cast<uint16_t>(channelRingBase(drvHandle) + rangesOf(drvHandle).startFreeRing + static_cast<uint32_t>(i));
}

void Fenn_rmFreeFreeRing(int32_t ringNum, Fenn_DrvHandle drvHandle)
{
    // A negative ring number turns into a very large unsigned one, so it passes the base test and
    // is then reported and refused at the upper bound.
    freeAboveBase(drvHandle, kFreeRing, static_cast<uint32_t>(ringNum), channelRingBase(drvHandle) + rangesOf(drvHandle).startFreeRing);
}

uint32_t Fenn_rmAllocEvent(Fenn_DrvHandle drvHandle) { return allocAny(drvHandle, kGlobalEvent, FENN_EVENT_INVALID); }

void Fenn_rmFreeEvent(uint32_t globalEvent, Fenn_DrvHandle drvHandle) { freeRangeFirst(drvHandle, kGlobalEvent, globalEvent); }

// Failure is FENN_EVENT_INVALID, the same value as for global events.
uint32_t Fenn_rmAllocVintr(Fenn_DrvHandle drvHandle) { return allocAny(drvHandle, kVintr, FENN_EVENT_INVALID); }

void Fenn_rmFreeVintr(uint32_t vintrNum, Fenn_DrvHandle drvHandle) { freeRangeFirst(drvHandle, kVintr, vintrNum); }

uint16_t Fenn_rmAllocProxy(Fenn_DrvHandle drvHandle)
{
    const uint32_t proxy = allocAny(drvHandle, kProxy, FENN_PROXY_INVALID);
    // The invalid value is narrowed as well, so callers must compare with the 16-bit form of
    // FENN_PROXY_INVALID.
    return static_cast<uint16_t>(proxy);
}

void Fenn_rmFreeProxy(int32_t proxyNum, Fenn_DrvHandle drvHandle)
{
    const RmKind& k = kKindTable[kProxy];
    const uint32_t num = static_cast<uint32_t>(proxyNum);
    const uint32_t start = k.start(rangesOf(drvHandle));
    if (!lock(drvHandle)) return;
    // A negative proxyNum has become a huge unsigned number by now and fails the upper bound.
    if (inRange(drvHandle, k, num, start, false)) returnIndex(drvHandle, k, num - start);
    unlock(drvHandle);
}

void Fenn_rmFreeRingMon(int32_t ringMonNum, Fenn_DrvHandle drvHandle)
{
    // The range start is the whole base here; no channel count is added as it is for free rings.
    freeAboveBase(drvHandle, kRingMon, static_cast<uint32_t>(ringMonNum), rangesOf(drvHandle).startRingMon);
}

uint32_t Fenn_rmAllocVintrBit(Fenn_EventHandle eventHandle)
{
    Fenn_EventHandle owner = vintrBitOwner(eventHandle);
    // The lock comes from the event's own driver, but the bits may be the master's, so events
    // sharing a master must belong to the same driver instance for the lock to protect the word.
    Fenn_DrvHandle drv = eventHandle->drvHandle;
    if (!lock(drv)) return FENN_EVENT_INVALID;
    uint32_t result = FENN_EVENT_INVALID;
    for (uint32_t n = 0; n < FENN_MAX_EVENTS_PER_VINTR; ++n) {
        // In this word a set bit means allocated, the reverse of the resource bitmaps. With bits
        // 0, 1 and 3 set, the search returns 2. The 64-bit shift requires
        // FENN_MAX_EVENTS_PER_VINTR to be at most 64.
        if ((owner->vintrBitAllocFlag & (uint64_t{1} << n)) == 0) {
            owner->vintrBitAllocFlag |= uint64_t{1} << n;
            result = n;
            break;
        }
    }
    unlock(drv);
    return result;
}

void Fenn_rmFreeVintrBit(uint32_t vintrBitNum, Fenn_DrvHandle drvHandle, Fenn_EventHandle eventHandle)
{
    // The owner is worked out again here, so the event must still have the master it had at
    // allocation, or the bit is cleared in another word.
    Fenn_EventHandle masterEventHandle = vintrBitOwner(eventHandle);
    if (!lock(drvHandle)) return;
    // Must precede the shift, which is undefined for a count of 64 or more.
    if (FENN_CHECK(drvHandle, kFile, vintrBitNum < FENN_MAX_EVENTS_PER_VINTR)) {
        const uint64_t bitMask = uint64_t{1} << vintrBitNum;
        // Only reports a bit that was not allocated; clearing it below then changes nothing.
        FENN_CHECK(drvHandle, kFile, (masterEventHandle->vintrBitAllocFlag & bitMask) == bitMask);
        masterEventHandle->vintrBitAllocFlag &= ~bitMask;
    }
    unlock(drvHandle);
}

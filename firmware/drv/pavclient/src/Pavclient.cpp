// The transport to the device-management controller.
//
// A request goes out on its context's high-priority transmit thread of the secure proxy and
// its answer comes back on the context's response thread. Message types of the secure range
// use context 17, whose messages carry a zero secure-header word before the header; all
// others use context 16. Sequence numbers cycle 1..6 over the whole firmware (in interrupt
// mode passing over those of requests still in flight); the very first request in polled mode
// carries 0.
//
// Polled mode keeps interrupts off from the flush of stale responses until its own response
// has been read out of the window, so no other request can flush or consume it in between.
// Interrupt mode sends with interrupts off, then blocks on the semaphore of its sequence
// number until the response interrupt posts it; the handler masks the line until the
// requester has read its response.
//
// Every size check covers what lands in the window: secure header, header and payload.
#include "drv/pavclient/src/PavclientPriv.h"

#include <string.h>

#include "oku/src/OkuSocMap.h"
#include "osal/osal.h"

// Rows of the hosts of the SoC, indexed by context id. Only this core's two contexts are
// ever selected; the other hosts' rows are left empty.
Pavclient_MapStruct_t gPavclientMap[PAVCLIENT_CONTEXT_ROWS] = {
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {PAVCLIENT_CONTEXT_NON_SECURE, 35, 62, 63, 64, 61, 60, 225},   // 16
    {PAVCLIENT_CONTEXT_SECURE, 36, 67, 68, 69, 66, 65, 227},       // 17
    {}, {}, {}, {}, {}, {}, {},
};

Pavclient_ServiceHandle_t gPavclientHandle;
uint8_t gSecHeaderSizeWords;
uint32_t gPavclient_maxMsgSizeBytes;
OKU_SecProxyCfg gPavclient_secProxyCfg = {
    OKU_SOC_SEC_PROXY_GLOBAL_BASE,
    OKU_SOC_SEC_PROXY_THREAD_CFG_BASE,
    OKU_SOC_SEC_PROXY_STATUS_BASE,
    OKU_SOC_SEC_PROXY_DATA_BASE,
    0,             // maximum message size, read on the first request
};

namespace {

constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kHeaderBytes = sizeof(zelpav_header);
constexpr uint32_t kHeaderWords = kHeaderBytes / kWordBytes;
constexpr int32_t kCoreEvent = 0;   // the OS layer's event number of this core's lines

// Interrupt mode: for each number whose requester is blocked on its semaphore now, the
// context its request went out on (null: nobody waits) and the first header word (type, host
// and number) its answer carries. Only an answer with that word, on that context's response
// thread, wakes anyone; any other (a late one, a second answer from a confused controller, a
// stray with the number but another type or host, or one on the other context, whose
// requester would read its own empty thread and leave this line masked for good) is dropped
// by the handler. Written with interrupts off or by the handler.
struct Awaited {
    const Pavclient_MapStruct_t* row;
    uint32_t headerWord;
};
Awaited awaited[PAVCLIENT_SEQ_COUNT];

// Interrupt mode: the numbers whose request is in flight, from its numbering to the end of its
// exchange. Several tasks may request at once; a request takes a number none of them holds,
// since two requests with one number would share its semaphore and the answer of one would
// wake the other, which would take it for its own while the first waited on for ever. Written
// with interrupts off, or by the request's own task as its exchange ends.
bool inFlight[PAVCLIENT_SEQ_COUNT];

// One request on its way: where it goes and what the caller gave.
struct Exchange {
    const Pavclient_MapStruct_t* row;
    Pavclient_ReqPrm_t* req;
    Pavclient_RespPrm_t* resp;
    uint32_t secWords;          // secure-header words on this context
    uint32_t reqPayloadBytes;   // after the header
    uint32_t respPayloadBytes;
    uint8_t seq;
    uint32_t headerWord;        // type, host and number: what the answer's header starts with
    uint32_t rxCountBeforeSend;
};

uint32_t threadCount(uint32_t thread)
{
    return OKU_fieldGet(OKU_secProxyGetThreadStatus(&gPavclient_secProxyCfg, thread),
                        OKU_SEC_PROXY_STATUS_CUR_CNT);
}

uint32_t windowAddr(uint32_t thread)
{
    return OKU_secProxyGetDataAddr(&gPavclient_secProxyCfg, thread, 0);
}

// Writing this word of a transmit window sends the message; reading it on a receive
// window consumes the head message.
uint32_t lastWordAddr(uint32_t thread)
{
    return windowAddr(thread) + gPavclient_maxMsgSizeBytes - kWordBytes;
}

uint32_t messageBytes(uint32_t secWords, uint32_t payloadBytes)
{
    return secWords * kWordBytes + kHeaderBytes + payloadBytes;
}

// True when a message of that payload leaves the window's last word free, so that a
// separate access to it sends or consumes the message.
bool lastWordIsFree(uint32_t secWords, uint32_t payloadBytes)
{
    return messageBytes(secWords, payloadBytes) <= gPavclient_maxMsgSizeBytes - kWordBytes;
}

// The payload of a record of `recordBytes` (header included; 0: header only), when secure
// header, header and payload fit the window together.
bool payloadOf(uint32_t recordBytes, uint32_t secWords, uint32_t& payloadBytes)
{
    if (recordBytes != 0 && recordBytes < kHeaderBytes)
        return false;
    payloadBytes = recordBytes == 0 ? 0 : recordBytes - kHeaderBytes;
    uint32_t headers = messageBytes(secWords, 0);
    return headers <= gPavclient_maxMsgSizeBytes &&
           payloadBytes <= gPavclient_maxMsgSizeBytes - headers;
}

const Pavclient_MapStruct_t& rowFor(uint16_t messageType)
{
    bool secure = messageType >= ZELPAV_MSG_SECURE_FIRST && messageType <= ZELPAV_MSG_SECURE_LAST;
    return gPavclientMap[secure ? PAVCLIENT_CONTEXT_ID_SECURE : PAVCLIENT_CONTEXT_ID_NON_SECURE];
}

uint32_t secureHeaderWords(const Pavclient_MapStruct_t& row)
{
    return row.context == PAVCLIENT_CONTEXT_SECURE ? 1 : 0;
}

// The first header word (type, host, sequence number) of the response at the head of a
// receive thread.
uint32_t headHeaderWord(uint32_t thread, uint32_t secWords)
{
    return OKU_secProxyReadData(windowAddr(thread) + secWords * kWordBytes);
}

uint8_t seqOf(uint32_t headerWord)
{
    return static_cast<uint8_t>(headerWord >> 24);   // byte 3 of the header
}

uint32_t loadWord(const uint8_t* bytes, uint32_t count)
{
    uint32_t word = 0;
    for (uint32_t i = 0; i < count; ++i)
        word |= uint32_t{bytes[i]} << (8 * i);
    return word;
}

void storeWord(uint8_t* bytes, uint32_t word, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(word >> (8 * i));
}

// The window size, which every access to a window's last word needs, read from the proxy
// the first time. Only a size that makes a window of whole words inside the thread's data
// page is kept; any other leaves the window empty, so that every request is refused before a
// word is written, and the next request reads CONFIG again.
void readMaxMsgSizeOnce()
{
    OKU_SecProxyCfg& cfg = gPavclient_secProxyCfg;
    if (cfg.maxMsgSize == 0) {
        uint32_t size = OKU_secProxyGetMaxMsgSize(&cfg);
        bool usable = size > kWordBytes && size % kWordBytes == 0 &&
                      size <= OKU_SEC_PROXY_PAGE_BYTES;
        cfg.maxMsgSize = usable ? size : 0;
        gPavclient_maxMsgSizeBytes = usable ? size - kWordBytes : 0;
    }
}

uint32_t advanceSeq(uint32_t seq)
{
    uint32_t next = (seq + 1) % PAVCLIENT_SEQ_COUNT;
    return next == 0 ? 1 : next;
}

}  // namespace

// Drops every message waiting on a receive thread.
static void Pavclient_flush(uint32_t thread)
{
    while (threadCount(thread) != 0)
        (void)OKU_secProxyReadData(lastWordAddr(thread));
}

static int32_t Pavclient_verifyThread(uint32_t thread)
{
    uint32_t status = OKU_secProxyGetThreadStatus(&gPavclient_secProxyCfg, thread);
    return OKU_fieldGet(status, OKU_SEC_PROXY_STATUS_ERROR) != 0 ? PAVCLIENT_EFAIL : PAVCLIENT_SOK;
}

// Waits for a free slot on a transmit thread; the time-out counts status reads.
static int32_t Pavclient_waitThread(uint32_t thread, uint32_t timeout)
{
    for (uint32_t left = timeout; left != 0; --left) {
        if (threadCount(thread) != 0)
            return PAVCLIENT_SOK;
    }
    return PAVCLIENT_ETIMEOUT;
}

// Writes one message into a transmit window; its last word sends it.
static void Pavclient_sendMessage(uint32_t thread, const zelpav_sec_header* pSecHeader,
                                  const uint8_t* pHeader, const uint8_t* pPayload,
                                  uint32_t payloadSize)
{
    uint32_t secWords = pSecHeader != nullptr ? gSecHeaderSizeWords : 0;
    uint32_t addr = windowAddr(thread);
    for (uint32_t w = 0; w < secWords; ++w, addr += kWordBytes) {
        uint32_t word;
        memcpy(&word, pSecHeader, sizeof word);
        OKU_secProxyWriteData(addr, word);
    }
    for (uint32_t w = 0; w < kHeaderWords; ++w, addr += kWordBytes)
        OKU_secProxyWriteData(addr, loadWord(pHeader + w * kWordBytes, kWordBytes));
    // The bytes of the last word beyond the payload go out as zero.
    for (uint32_t at = 0; at < payloadSize; at += kWordBytes, addr += kWordBytes) {
        uint32_t count = payloadSize - at < kWordBytes ? payloadSize - at : kWordBytes;
        OKU_secProxyWriteData(addr, loadWord(pPayload + at, count));
    }
    if (lastWordIsFree(secWords, payloadSize))
        OKU_secProxyWriteData(lastWordAddr(thread), 0);
}

namespace {

// Gives the request the next sequence number and fills its header. Runs with interrupts off.
void numberRequest(Exchange& ex)
{
    Pavclient_ServiceHandle_t& h = gPavclientHandle;
    ex.seq = static_cast<uint8_t>(h.currSeqId);
    h.currSeqId = advanceSeq(h.currSeqId);
    zelpav_header hdr{ex.req->messageType, static_cast<uint8_t>(ex.row->hostId), ex.seq,
                      ex.req->flags};
    memcpy(ex.req->pReqPayload, &hdr, sizeof hdr);
    ex.headerWord = loadWord(ex.req->pReqPayload, kWordBytes);
}

// Sends a numbered request once its transmit thread has a free slot. Runs with interrupts
// off.
int32_t sendRequest(Exchange& ex)
{
    const Pavclient_MapStruct_t& row = *ex.row;
    int32_t status = Pavclient_verifyThread(row.reqHighPrioThreadId);
    if (status == PAVCLIENT_SOK)
        status = Pavclient_waitThread(row.reqHighPrioThreadId, ex.req->timeout);
    if (status != PAVCLIENT_SOK)
        return status;

    ex.rxCountBeforeSend = threadCount(row.respThreadId);
    // The response handler writes this global too; set here, with interrupts off, it is this
    // context's when the message is written.
    gSecHeaderSizeWords = static_cast<uint8_t>(ex.secWords);
    const zelpav_sec_header secHeader{};
    Pavclient_sendMessage(row.reqHighPrioThreadId, ex.secWords != 0 ? &secHeader : nullptr,
                          ex.req->pReqPayload, ex.req->pReqPayload + kHeaderBytes,
                          ex.reqPayloadBytes);
    return Pavclient_verifyThread(row.respThreadId);
}

// Polled mode: spins until a new message waits, then until the head message carries this
// request's type, host and number; each read spends one unit of the request's time-out. A head
// message with another of them came after the flush (a second answer, a stray, or the late one
// of a request that gave up): once a message waits behind it, it is dropped, since this
// request's answer may be that one and would otherwise wait behind it until the budget ran out
// (without limit for PAVCLIENT_WAIT_FOREVER), interrupts off all the while.
int32_t pollResponse(const Exchange& ex)
{
    uint32_t rx = ex.row->respThreadId;
    uint32_t budget = ex.req->timeout;
    while (threadCount(rx) == ex.rxCountBeforeSend) {
        if (budget == 0)
            return PAVCLIENT_ETIMEOUT;
        --budget;
    }
    budget = ex.req->timeout;
    while (headHeaderWord(rx, ex.secWords) != ex.headerWord) {
        if (budget == 0)
            return PAVCLIENT_ETIMEOUT;   // the response stays for the next flush
        --budget;
        if (threadCount(rx) > 1)
            (void)OKU_secProxyReadData(lastWordAddr(rx));
    }
    return PAVCLIENT_SOK;
}

// Copies the head response's flags and payload to the caller, then consumes it.
void readResponse(const Exchange& ex)
{
    uint32_t rx = ex.row->respThreadId;
    uint32_t addr = windowAddr(rx) + ex.secWords * kWordBytes;
    ex.resp->flags = OKU_secProxyReadData(addr + kWordBytes);
    addr += kHeaderBytes;
    for (uint32_t at = 0; at < ex.respPayloadBytes; at += kWordBytes, addr += kWordBytes) {
        uint32_t left = ex.respPayloadBytes - at;
        storeWord(ex.resp->pRespPayload + kHeaderBytes + at, OKU_secProxyReadData(addr),
                  left < kWordBytes ? left : kWordBytes);
    }
    if (lastWordIsFree(ex.secWords, ex.respPayloadBytes))
        (void)OKU_secProxyReadData(lastWordAddr(rx));
}

bool expectsAnswer(const Pavclient_ReqPrm_t& req)
{
    return (req.flags & ZELPAV_FLAG_REQ_ANSWER_MASK) != 0;
}

int32_t exchangePolled(Exchange& ex)
{
    uintptr_t key = HwiP_disable();
    Pavclient_flush(ex.row->respThreadId);   // stale responses of timed-out requests
    numberRequest(ex);
    int32_t status = sendRequest(ex);
    if (status == PAVCLIENT_SOK && expectsAnswer(*ex.req))
        status = pollResponse(ex);
    if (status == PAVCLIENT_SOK)
        readResponse(ex);
    HwiP_restore(key);
    return status;
}

void unmaskResponseLine(const Pavclient_MapStruct_t& row)
{
    auto line = static_cast<int32_t>(row.respIntrNum);
    Osal_ClearInterrupt(kCoreEvent, line);
    Osal_EnableInterrupt(kCoreEvent, line);
}

// Interrupt mode, after a failed wait: from now on the handler drops this number's answer.
// An answer that came after the kernel ended the wait but before this task ran again found
// the number still waited for: the handler posted and masked the line. That answer is
// dropped here, as the handler would have done, and the line unmasked.
int32_t giveUpWaiting(const Exchange& ex, SemaphoreP_Handle sem, int32_t status)
{
    Pavclient_ServiceHandle_t& h = gPavclientHandle;
    uintptr_t key = HwiP_disable();
    awaited[ex.seq] = {};
    h.semStatus[ex.seq] = status;
    bool answered = SemaphoreP_pend(sem, SemaphoreP_NO_WAIT) == SemaphoreP_OK;
    HwiP_restore(key);
    if (answered) {
        (void)OKU_secProxyReadData(lastWordAddr(ex.row->respThreadId));
        h.semStatus[ex.seq] = 0;
        unmaskResponseLine(*ex.row);
    }
    return status;
}

// Interrupt mode: numbers the request with the next number not in flight; false when all are.
// Runs with interrupts off.
bool numberFreeRequest(Exchange& ex)
{
    Pavclient_ServiceHandle_t& h = gPavclientHandle;
    for (uint32_t i = 1; i < PAVCLIENT_SEQ_COUNT; ++i, h.currSeqId = advanceSeq(h.currSeqId)) {
        if (!inFlight[h.currSeqId]) {
            numberRequest(ex);
            inFlight[ex.seq] = true;
            return true;
        }
    }
    return false;
}

// Interrupt mode, for a numbered request: sends with interrupts still off (`key` restores
// them), then waits on the semaphore of its number; the response interrupt posts it and
// leaves the line masked until the response has been read.
int32_t exchangeNumbered(Exchange& ex, uintptr_t key)
{
    Pavclient_ServiceHandle_t& h = gPavclientHandle;
    SemaphoreP_Handle sem = h.semHandles[ex.seq];
    // A number whose semaphore could not be made at initialisation has nobody to wake it:
    // the request is refused rather than pending on nothing.
    if (sem == nullptr) {
        HwiP_restore(key);
        return PAVCLIENT_EFAIL;
    }
    // This request is the number's waiter now. A failed wait before it whose answer never
    // came would otherwise have this request's answer dropped as that late answer.
    h.semStatus[ex.seq] = 0;
    int32_t status = sendRequest(ex);
    // A request that failed, perhaps after it went out, has no waiter: the handler drops an
    // answer that comes all the same.
    if (status != PAVCLIENT_SOK)
        h.semStatus[ex.seq] = status;
    awaited[ex.seq] =
        status == PAVCLIENT_SOK && expectsAnswer(*ex.req) ? Awaited{ex.row, ex.headerWord} : Awaited{};
    HwiP_restore(key);
    // A request that asks for no answer gets none: waiting would outlast any time-out.
    if (status != PAVCLIENT_SOK || !expectsAnswer(*ex.req))
        return status;
    status = SemaphoreP_pend(sem, ex.req->timeout);
    if (status != SemaphoreP_OK)
        return giveUpWaiting(ex, sem, status);
    h.semStatus[ex.seq] = status;
    readResponse(ex);
    unmaskResponseLine(*ex.row);
    return PAVCLIENT_SOK;
}

int32_t exchangeInterrupt(Exchange& ex)
{
    uintptr_t key = HwiP_disable();
    if (!numberFreeRequest(ex)) {
        HwiP_restore(key);
        return PAVCLIENT_EFAIL;   // as many requests in flight as there are numbers
    }
    int32_t status = exchangeNumbered(ex, key);
    inFlight[ex.seq] = false;
    return status;
}

void initPolled() {}

// One binary semaphore per sequence number, then the response interrupts of both contexts.
void initInterrupt()
{
    Pavclient_ServiceHandle_t& h = gPavclientHandle;
    SemaphoreP_Params params;
    SemaphoreP_Params_init(&params);
    params.mode = SemaphoreP_Mode_BINARY;
    params.maxCount = 1;
    for (uint32_t i = 0; i < PAVCLIENT_SEQ_COUNT; ++i) {
        h.semHandles[i] = SemaphoreP_create(0, &params);
        if (h.semHandles[i] == nullptr)
            break;
        h.semStatus[i] = 0;
    }
    h.currSeqId = 1;
    // The flush consumes through the window's last word, so it needs the window size now.
    readMaxMsgSizeOnce();
    const uint32_t contexts[] = {PAVCLIENT_CONTEXT_ID_NON_SECURE, PAVCLIENT_CONTEXT_ID_SECURE};
    for (uint32_t c = 0; c < 2; ++c) {
        Pavclient_MapStruct_t& row = gPavclientMap[contexts[c]];
        auto line = static_cast<int32_t>(row.respIntrNum);
        Pavclient_flush(row.respThreadId);
        Osal_ClearInterrupt(kCoreEvent, line);
        OsalRegisterIntrParams_t intr;
        Osal_RegisterInterrupt_initParams(&intr);
        intr.corepacConfig.corepacEventNum = kCoreEvent;
        intr.corepacConfig.intVecNum = line;
        intr.corepacConfig.isrRoutine = Pavclient_ISR;
        intr.corepacConfig.arg = reinterpret_cast<uintptr_t>(&row.respIntrNum);
        HwiP_Handle handle = nullptr;
        if (Osal_RegisterInterrupt(&intr, &handle) != OSAL_INT_SUCCESS)
            handle = nullptr;   // not reported: that context's answers then go unnoticed
        h.respIntr[c] = handle;
    }
}

// What differs between the two operating modes.
struct Mode {
    void (*init)();
    int32_t (*exchange)(Exchange& ex);
};
constexpr Mode kModes[] = {
    {initPolled, exchangePolled},         // PAVCLIENT_OPMODE_POLLED
    {initInterrupt, exchangeInterrupt},   // PAVCLIENT_OPMODE_INTERRUPT
};
constexpr uint32_t kModeCount = sizeof kModes / sizeof kModes[0];

}  // namespace

int32_t Pavclient_init(const Pavclient_ConfigPrms_t* pCfgPrms)
{
    Pavclient_ServiceHandle_t& h = gPavclientHandle;
    uint32_t mode = pCfgPrms != nullptr ? pCfgPrms->opModeFlag : PAVCLIENT_OPMODE_POLLED;
    uint32_t secure = pCfgPrms != nullptr ? pCfgPrms->isSecureMode : 0;

    uintptr_t key = HwiP_disable();
    if (h.initCount != 0) {
        // The count stops at its top: wrapping to 0 would make the next call initialise again.
        if (h.initCount != UINT8_MAX)
            ++h.initCount;
        HwiP_restore(key);
        return PAVCLIENT_SOK;
    }
    // An invalid first configuration is not counted: the next call initialises for real.
    if (mode >= kModeCount || secure > 1) {
        HwiP_restore(key);
        return PAVCLIENT_EBADARGS;
    }
    h.initCount = 1;
    h.opModeFlag = mode;
    h.isSecureMode = secure;
    HwiP_restore(key);

    kModes[mode].init();
    return PAVCLIENT_SOK;
}

int32_t Pavclient_service(Pavclient_ReqPrm_t* pReqPrm, Pavclient_RespPrm_t* pRespPrm)
{
    if (pReqPrm == nullptr || pRespPrm == nullptr || pReqPrm->pReqPayload == nullptr)
        return PAVCLIENT_EBADARGS;

    Exchange ex{};
    ex.row = &rowFor(pReqPrm->messageType);
    ex.req = pReqPrm;
    ex.resp = pRespPrm;
    ex.secWords = secureHeaderWords(*ex.row);

    readMaxMsgSizeOnce();
    if (!payloadOf(pReqPrm->reqPayloadSize, ex.secWords, ex.reqPayloadBytes) ||
        !payloadOf(pRespPrm->respPayloadSize, ex.secWords, ex.respPayloadBytes) ||
        (ex.respPayloadBytes != 0 && pRespPrm->pRespPayload == nullptr))
        return PAVCLIENT_EBADARGS;

    return kModes[gPavclientHandle.opModeFlag].exchange(ex);
}

// Wakes the requester whose number the head response carries, or drops the response.
void Pavclient_ISR(uintptr_t arg)
{
    uint32_t intNum = *reinterpret_cast<const uint32_t*>(arg);
    const Pavclient_MapStruct_t* row = nullptr;
    for (const Pavclient_MapStruct_t& r : gPavclientMap) {
        if (r.respIntrNum == intNum) {
            row = &r;
            break;
        }
    }
    if (row == nullptr)
        return;
    uint32_t secWords = secureHeaderWords(*row);
    gSecHeaderSizeWords = static_cast<uint8_t>(secWords);
    uint32_t headerWord = headHeaderWord(row->respThreadId, secWords);
    uint8_t seq = seqOf(headerWord);

    Pavclient_ServiceHandle_t& h = gPavclientHandle;
    if (seq >= 1 && seq < PAVCLIENT_SEQ_COUNT && awaited[seq].row == row &&
        awaited[seq].headerWord == headerWord && h.semStatus[seq] == 0 && h.semHandles[seq] != nullptr) {
        // The requester reads the message and unmasks the line when done; no other answer
        // with its number wakes anyone meanwhile.
        awaited[seq] = {};
        (void)SemaphoreP_postFromISR(h.semHandles[seq]);
        Osal_DisableInterrupt(kCoreEvent, static_cast<int32_t>(intNum));
        return;
    }
    // Nobody waits for this answer here (its number's wait failed, it was answered already,
    // its request went out on the other context or had another type or host, or no request
    // uses the number): drop the message. A
    // number outside the tables, from a confused controller, indexes nothing.
    (void)OKU_secProxyReadData(lastWordAddr(row->respThreadId));
    if (seq < PAVCLIENT_SEQ_COUNT)
        h.semStatus[seq] = 0;
}

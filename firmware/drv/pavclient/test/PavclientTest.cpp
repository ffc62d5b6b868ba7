// The transport to the device-management controller on a booted kernel, against the SoC's
// secure proxy and controller model: initialisation, sequence numbers, the two contexts,
// the window size checks, time-outs and faults, the critical section of polled mode, and a
// controller that never answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <span>
#include <vector>

#include "ControllerTestSupport.h"
#include "drv/pavclient/src/PavclientPm.h"
#include "drv/pavclient/src/PavclientPmMsg.h"
#include "drv/pavclient/src/PavclientPriv.h"
#include "korvo/testing/KernelTest.h"
#include "sim/core/Soc.h"
#include "vsoc/Cpu.h"

namespace {

using namespace pavclient_testing;

constexpr uint32_t kDevice = 0x150;
constexpr uint32_t kShortTimeout = 200;       // status reads, not time

// What main did before the kernel started, as the board support does: one invalid
// configuration, then the real one, a later call, and the firmware's first requests.
struct StartUp {
    int32_t invalidInit;
    uint8_t countAfterInvalid;
    int32_t init;
    int32_t laterInit;
    Pavclient_ServiceHandle_t handleAfterInit;
    std::vector<uint8_t> firstSeqs;
} startUp;

korvo_testing::BeforeKernelStart initInMain([] {
    Pavclient_ConfigPrms_t invalid{PAVCLIENT_OPMODE_POLLED, nullptr, 2};
    startUp.invalidInit = Pavclient_init(&invalid);
    startUp.countAfterInvalid = gPavclientHandle.initCount;
    Pavclient_ConfigPrms_t secureFlagOnly{PAVCLIENT_OPMODE_POLLED, nullptr, 1};
    startUp.init = Pavclient_init(&secureFlagOnly);
    Pavclient_ConfigPrms_t other{7, nullptr, 0};
    startUp.laterInit = Pavclient_init(&other);
    startUp.handleAfterInit = gPavclientHandle;

    controller().clearLog();
    uint32_t state, resets, losses;
    for (int i = 0; i < 2; ++i)
        (void)Pavclient_pmGetModuleState(kDevice, &state, &resets, &losses, PAVCLIENT_WAIT_FOREVER);
    for (const auto& r : controller().log())
        startUp.firstSeqs.push_back(r.seq);
});

int32_t getDeviceState(uint32_t* state = nullptr)
{
    uint32_t s = 0, resets, losses;
    int32_t rc = Pavclient_pmGetModuleState(kDevice, &s, &resets, &losses, PAVCLIENT_WAIT_FOREVER);
    if (state != nullptr)
        *state = s;
    return rc;
}

class PavclientTest : public ControllerTest {};

TEST_F(PavclientTest, OnlyTheFirstValidInitialisationActs)
{
    EXPECT_EQ(startUp.invalidInit, PAVCLIENT_EBADARGS);
    EXPECT_EQ(startUp.countAfterInvalid, 0);   // not counted: the next call still initialises
    EXPECT_EQ(startUp.init, PAVCLIENT_SOK);
    EXPECT_EQ(startUp.laterInit, PAVCLIENT_SOK);
    EXPECT_EQ(startUp.handleAfterInit.initCount, 2);
    EXPECT_EQ(startUp.handleAfterInit.isSecureMode, 1u);   // stored by the acting call
    EXPECT_EQ(startUp.handleAfterInit.opModeFlag, PAVCLIENT_OPMODE_POLLED);
}

TEST_F(PavclientTest, LaterInitialisationsNeverActHoweverManyThereAre)
{
    // More calls than the 8-bit count holds, each with a configuration a first call refuses.
    Pavclient_ConfigPrms_t other{7, nullptr, 0};
    for (unsigned i = 0; i <= UINT8_MAX; ++i)
        ASSERT_EQ(Pavclient_init(&other), PAVCLIENT_SOK) << "call " << i;
    EXPECT_NE(gPavclientHandle.initCount, 0);
    EXPECT_EQ(gPavclientHandle.opModeFlag, PAVCLIENT_OPMODE_POLLED);
}

TEST_F(PavclientTest, SequenceNumbersStartAtZeroThenCycleOneToSix)
{
    EXPECT_EQ(startUp.firstSeqs, (std::vector<uint8_t>{0, 1}));
    for (int i = 0; i < 13; ++i)
        ASSERT_EQ(getDeviceState(), PAVCLIENT_SOK);
    const auto& log = controller().log();
    ASSERT_EQ(log.size(), 13u);
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_GE(log[i].seq, 1) << "request " << i;
        EXPECT_LE(log[i].seq, 6) << "request " << i;
        if (i > 0)
            EXPECT_EQ(log[i].seq, log[i - 1].seq % 6 + 1) << "request " << i;
    }
}

TEST_F(PavclientTest, SecureTypesGoOnTheSecureContextWithAZeroSecureHeader)
{
    const struct {
        uint16_t type;
        unsigned thread;
        uint8_t host;
        bool secureHeader;
    } cases[] = {
        {0x000A, kTxSecure, 36, true},     {0x000E, kTxSecure, 36, true},
        {0x0009, kTxNonSecure, 35, false}, {0x000F, kTxNonSecure, 35, false},
    };
    for (const auto& c : cases) {
        RawRequest r(c.type, sizeof(zelpav_header), 12);
        r.resp.flags = 0xFFFFFFFF;
        ASSERT_EQ(r.send(), PAVCLIENT_SOK) << "type " << c.type;
        const auto& sent = lastRequest();
        EXPECT_EQ(sent.thread, c.thread) << "type " << c.type;
        EXPECT_EQ(sent.host, c.host) << "type " << c.type;
        EXPECT_EQ(sent.secHeader.has_value(), c.secureHeader) << "type " << c.type;
        EXPECT_EQ(sent.secHeader.value_or(0), 0u) << "type " << c.type;
        // The answer (these types are unknown to the controller: not acknowledged) was read
        // past its secure header and consumed.
        EXPECT_EQ(r.resp.flags, 0u) << "type " << c.type;
        EXPECT_EQ(secureProxy().waiting(kRxSecure) + secureProxy().waiting(kRxNonSecure), 0u);
    }
}

TEST_F(PavclientTest, SizeCheckCoversSecureHeaderHeaderAndPayloadTogether)
{
    ASSERT_EQ(gPavclient_maxMsgSizeBytes, 60u);   // the proxy's default 64-byte messages
    const struct {
        uint16_t type;
        uint32_t reqBytes, respBytes;
        int32_t status;
    } cases[] = {
        {kUnknownType, 60, 0, PAVCLIENT_SOK},         // fills the window: its last word sends
        {kUnknownType, 61, 0, PAVCLIENT_EBADARGS},
        {kUnknownType, 8, 60, PAVCLIENT_SOK},         // reading the last payload word consumes
        {kUnknownType, 8, 61, PAVCLIENT_EBADARGS},
        {kSecureType, 56, 0, PAVCLIENT_SOK},
        {kSecureType, 57, 0, PAVCLIENT_EBADARGS},
        {kSecureType, 8, 56, PAVCLIENT_SOK},
        {kSecureType, 8, 57, PAVCLIENT_EBADARGS},
        {kUnknownType, 5, 0, PAVCLIENT_EBADARGS},     // shorter than its header
        {kUnknownType, 0, 0, PAVCLIENT_SOK},          // header only
    };
    for (const auto& c : cases) {
        controller().clearLog();
        RawRequest r(c.type, c.reqBytes, c.respBytes);
        EXPECT_EQ(r.send(), c.status) << "type " << c.type << ", " << c.reqBytes << "/" << c.respBytes;
        EXPECT_EQ(requests(), c.status == PAVCLIENT_SOK ? 1u : 0u);
        EXPECT_EQ(secureProxy().waiting(kRxSecure) + secureProxy().waiting(kRxNonSecure), 0u);
    }
}

// The window size comes from the proxy's CONFIG register. A size that gives no window of
// whole words inside a thread's page, or a window too short for a context's headers, refuses
// every request before a word is written, instead of writing past the window.
TEST_F(PavclientTest, UnusableMessageSizeRefusesRequestsBeforeWriting)
{
    const struct {
        const char* name;
        uint32_t config;
        uint16_t type;
    } cases[] = {
        {"no size", 0, kUnknownType},
        {"shorter than a word", 2u << 16, kUnknownType},
        {"not whole words", 62u << 16, kUnknownType},
        {"beyond a page", 8192u << 16, kUnknownType},
        {"window shorter than secure header and header", 12u << 16, kSecureType},
    };
    for (const auto& c : cases) {
        secureProxy().setConfigFault(c.config);
        gPavclient_secProxyCfg.maxMsgSize = 0;   // read CONFIG again
        RawRequest r(c.type, 12, 0, kShortTimeout);
        EXPECT_EQ(r.send(), PAVCLIENT_EBADARGS) << c.name;
        EXPECT_EQ(requests(), 0u) << c.name;
    }
    secureProxy().setConfigFault(std::nullopt);
    gPavclient_secProxyCfg.maxMsgSize = 0;
    EXPECT_EQ(getDeviceState(), PAVCLIENT_SOK);
    EXPECT_EQ(gPavclient_maxMsgSizeBytes, 60u);
}

TEST_F(PavclientTest, MissingDescriptorsAndRecordsAreRefusedBeforeSending)
{
    RawRequest r(kUnknownType, 12, 12);
    EXPECT_EQ(Pavclient_service(nullptr, &r.resp), PAVCLIENT_EBADARGS);
    EXPECT_EQ(Pavclient_service(&r.req, nullptr), PAVCLIENT_EBADARGS);
    r.req.pReqPayload = nullptr;
    EXPECT_EQ(r.send(), PAVCLIENT_EBADARGS);
    RawRequest noResponseRecord(kUnknownType, 12, 12);
    noResponseRecord.resp.pRespPayload = nullptr;
    EXPECT_EQ(noResponseRecord.send(), PAVCLIENT_EBADARGS);
    EXPECT_EQ(requests(), 0u);
}

TEST_F(PavclientTest, FiveBytePayloadReturnsAWholeWordAndOneByte)
{
    // The controller pads its answer; the caller asks for 5 payload bytes of it.
    controller().setResponseSize(kUnknownType, 20);
    RawRequest r(kUnknownType, 8, 13);
    std::fill(std::begin(r.response), std::end(r.response), 0xEE);
    ASSERT_EQ(r.send(), PAVCLIENT_SOK);
    controller().setResponseSize(kUnknownType, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r.response[i], 0xEE) << "the header part is not written";
    for (int i = 8; i < 13; ++i)
        EXPECT_EQ(r.response[i], 0x00) << "payload byte " << i;
    for (int i = 13; i < 16; ++i)
        EXPECT_EQ(r.response[i], 0xEE) << "beyond the record, byte " << i;
}

TEST_F(PavclientTest, ResponseLongerThanTheWindowGivesItsFirstWindowAndTheRestIsFlushed)
{
    ASSERT_EQ(Pavclient_pmSetModuleState(kDevice, 2, 0x202, PAVCLIENT_WAIT_FOREVER), 0);
    controller().setResponseSize(ZELPAV_MSG_GET_DEVICE, 150);   // three windows
    uint32_t state = 0;
    EXPECT_EQ(getDeviceState(&state), PAVCLIENT_SOK);
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(secureProxy().waiting(kRxNonSecure), 2u);   // the parts past the record
    controller().setResponseSize(ZELPAV_MSG_GET_DEVICE, 0);
    state = 0;
    EXPECT_EQ(getDeviceState(&state), PAVCLIENT_SOK);   // flushed the leftovers first
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(secureProxy().waiting(kRxNonSecure), 0u);
}

TEST_F(PavclientTest, RequestWithoutAnswerFlagsIsNotWaitedFor)
{
    EXPECT_EQ(Pavclient_pmSetModuleState(kDevice + 1, 1, 0, PAVCLIENT_WAIT_FOREVER), PAVCLIENT_SOK);
    EXPECT_EQ(lastRequest().flags, 0u);
    EXPECT_EQ(controller().device(kDevice + 1).currentState, 1);
    EXPECT_EQ(secureProxy().waiting(kRxNonSecure), 0u);
    std::size_t before = requests();
    EXPECT_EQ(Pavclient_pmSetModuleState(kDevice + 1, 2, 0x200, PAVCLIENT_WAIT_FOREVER),
              PAVCLIENT_EFAIL);
    EXPECT_EQ(requests(), before);   // neither answer bit: not sent
}

TEST_F(PavclientTest, TimeOutsAndThreadErrorsEndTheExchange)
{
    const struct {
        const char* name;
        std::function<void()> arrange;
        uint32_t timeout;
        int32_t status;
        bool sent;
    } cases[] = {
        {"time-out 0", [] {}, 0, PAVCLIENT_ETIMEOUT, false},
        {"no free slot", [] { secureProxy().setTransmitSlots(kTxNonSecure, 0); }, kShortTimeout,
         PAVCLIENT_ETIMEOUT, false},
        {"transmit thread in error", [] { secureProxy().setThreadError(kTxNonSecure, true); },
         kShortTimeout, PAVCLIENT_EFAIL, false},
        {"no response", [] { controller().setFault(kUnknownType, {Fault::Kind::NoResponse}); },
         kShortTimeout, PAVCLIENT_ETIMEOUT, true},
        {"response thread in error",
         [] { controller().setFault(kUnknownType, {Fault::Kind::ThreadError}); }, kShortTimeout,
         PAVCLIENT_EFAIL, true},
        {"delayed response",
         [] { controller().setFault(kUnknownType, {Fault::Kind::Delayed, 0, 20'000}); },
         PAVCLIENT_WAIT_FOREVER, PAVCLIENT_SOK, true},
    };
    for (const auto& c : cases) {
        reset();
        c.arrange();
        RawRequest r(kUnknownType, 12, 0, c.timeout);
        EXPECT_EQ(r.send(), c.status) << c.name;
        EXPECT_EQ(requests(), c.sent ? 1u : 0u) << c.name;
    }
}

TEST_F(PavclientTest, MismatchingResponseStaysUntilTheNextRequestFlushesIt)
{
    controller().setFault(ZELPAV_MSG_GET_DEVICE, {Fault::Kind::WrongSequence, 0x80});
    RawRequest r(ZELPAV_MSG_GET_DEVICE, sizeof(zelpav_msg_get_device_req), 18, kShortTimeout);
    EXPECT_EQ(r.send(), PAVCLIENT_ETIMEOUT);
    EXPECT_EQ(secureProxy().waiting(kRxNonSecure), 1u);
    controller().clearFaults();
    EXPECT_EQ(getDeviceState(), PAVCLIENT_SOK);
    EXPECT_EQ(secureProxy().waiting(kRxNonSecure), 0u);
}

// An answer with another number that comes after the flush, ahead of the request's own, is
// dropped once the own answer waits behind it, rather than holding that one back until the
// budget runs out.
TEST_F(PavclientTest, StaleAnswerAheadOfTheOwnAnswerIsDroppedOnceTheOwnOneArrives)
{
    vsoc::Event stale([](void*) {
        zelpav_msg_get_device_resp resp{};
        resp.hdr = {ZELPAV_MSG_GET_DEVICE, 35, 0x55, 0};
        secureProxy().post(kRxNonSecure,
                           std::span(reinterpret_cast<const uint8_t*>(&resp), sizeof resp));
    }, nullptr);
    vsoc::Scheduler& sched = vsoc::Soc::get().sched;
    controller().setFault(ZELPAV_MSG_GET_DEVICE, {Fault::Kind::Delayed, 0, 3'000});
    sched.scheduleAfter(stale, 1'000);   // after the flush, before the delayed answer
    RawRequest r(ZELPAV_MSG_GET_DEVICE, sizeof(zelpav_msg_get_device_req), 18, 10'000);
    EXPECT_EQ(r.send(), PAVCLIENT_SOK);
    sched.cancel(stale);
    EXPECT_EQ(r.resp.flags, ZELPAV_FLAG_RESP_ACK);   // the own answer's, not the stale one's
    EXPECT_EQ(secureProxy().waiting(kRxNonSecure), 0u);
}

// An answer that carries the request's number but another type or host (a stray, or the late
// answer of an earlier request that had the number) is not taken for the request's own: it is
// dropped once the own answer waits behind it. The own answer here is a refusal.
TEST_F(PavclientTest, AnswerWithTheNumberButAnotherTypeOrHostIsNotTakenForTheOwn)
{
    struct Stray {
        zelpav_header hdr;
    };
    for (const StrayAnswer& c : kStrayAnswers) {
        Stray stray{{c.type, c.host, static_cast<uint8_t>(gPavclientHandle.currSeqId),
                     ZELPAV_FLAG_RESP_ACK}};
        vsoc::Event post([](void* self) {
            secureProxy().post(kRxNonSecure, std::span(reinterpret_cast<const uint8_t*>(self), sizeof(Stray)));
        }, &stray);
        vsoc::Scheduler& sched = vsoc::Soc::get().sched;
        controller().setFault(kUnknownType, {Fault::Kind::Delayed, 0, 3'000});
        sched.scheduleAfter(post, 1'000);   // after the flush, before the own answer
        RawRequest r(kUnknownType, sizeof(zelpav_header), 0, 10'000);
        EXPECT_EQ(r.send(), PAVCLIENT_SOK) << c.name;
        sched.cancel(post);
        EXPECT_EQ(lastRequest().seq, stray.hdr.seq) << c.name;
        EXPECT_EQ(r.resp.flags, 0u) << c.name;   // the own answer's refusal, not the stray's ack
        EXPECT_EQ(secureProxy().waiting(kRxNonSecure), 0u) << c.name;
        reset();
    }
}

// Polled mode: from the flush to the read of its response the exchange keeps interrupts off,
// so no interrupt handler (nor the task it readies) can flush or consume that response.
// Samples taken between bus accesses never see a response waiting while IRQs are enabled.
TEST_F(PavclientTest, ResponseIsReadBeforeInterruptsComeBack)
{
    struct Sampler {
        vsoc::Event next = vsoc::Event::member<&Sampler::sample>(this);
        unsigned masked = 0;
        unsigned heldWithIrqsOn = 0;
        void sample()
        {
            bool irqsOff = (vsoc::Soc::get().cpu.cpsr & VSOC_CPSR_I) != 0;
            masked += irqsOff;
            heldWithIrqsOn += !irqsOff && secureProxy().waiting(kRxNonSecure) != 0;
            vsoc::Soc::get().sched.scheduleAfter(next, 5);
        }
    } sampler;
    controller().setFault(ZELPAV_MSG_GET_DEVICE, {Fault::Kind::Delayed, 0, 2'000});
    ASSERT_EQ(vsoc_cpsr_read() & VSOC_CPSR_I, 0u);
    sampler.sample();
    uint32_t state = 0xFF;
    int32_t rc = getDeviceState(&state);
    vsoc::Soc::get().sched.cancel(sampler.next);
    EXPECT_EQ(rc, PAVCLIENT_SOK);
    EXPECT_GT(sampler.masked, 0u);
    EXPECT_EQ(sampler.heldWithIrqsOn, 0u);
    EXPECT_EQ(secureProxy().waiting(kRxNonSecure), 0u);
}

// A controller that never answers: the polled client keeps spinning with interrupts off (its
// budget is 2^32 - 1 status reads), so nothing inside the firmware can stop it. The harness's
// own watchdog, an event of the SoC, ends the run.
TEST_F(PavclientTest, SilentControllerKeepsTheClientWaitingUntilTheWatchdogStopsIt)
{
    constexpr int kWatchdogStatus = 71;
    EXPECT_EXIT(
        {
            controller().setFault(ZELPAV_MSG_GET_DEVICE, {Fault::Kind::NoResponse});
            static vsoc::Event watchdog(
                [](void*) {
                    bool masked = (vsoc::Soc::get().cpu.cpsr & VSOC_CPSR_I) != 0;
                    std::fprintf(stderr, "watchdog: client still waiting, IRQs %s\n",
                                 masked ? "masked" : "enabled");
                    vsoc_halt(kWatchdogStatus);
                },
                nullptr);
            vsoc::Soc::get().sched.scheduleAfter(watchdog, 5'000'000);
            (void)getDeviceState();
            std::fprintf(stderr, "the request returned\n");
            vsoc_halt(0);
        },
        testing::ExitedWithCode(kWatchdogStatus), "watchdog: client still waiting, IRQs masked");
}

}  // namespace

// The transport in interrupt mode on a booted kernel, against the SoC's secure proxy,
// controller and interrupt manager models: the requester blocks on the semaphore of its
// sequence number until the response interrupt of its context wakes it; a wait that timed out
// lets the handler drop the late answer without costing the number's next answer; answers
// with numbers nobody waits for are dropped without writing past the per-number tables.
#include <gtest/gtest.h>

#include <span>

#include <cstdio>
#include <cstring>

#include "ControllerTestSupport.h"
#include "drv/pavclient/src/PavclientPm.h"
#include "drv/pavclient/src/PavclientPmMsg.h"
#include "drv/pavclient/src/PavclientPriv.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "sim/core/Soc.h"
#include "vsoc/Cpu.h"
#include "vsoc/probe/Timers.h"

namespace {

using namespace pavclient_testing;

constexpr uint32_t kDevice = 0x160;
constexpr uint32_t kTicks = 3;              // a short wait, in kernel ticks (1 ms)
constexpr unsigned kLineNonSecure = 225, kLineSecure = 227;

vsoc::Vim& vim() { return vsoc::probe::vim(); }

// Main, before the kernel starts: a stale answer waits on each response thread, then the
// client is initialised in interrupt mode. A flush that could not consume would spin for
// ever; the harness's watchdog, an event of the SoC, would then end the run.
struct StartUp {
    int32_t init = -100;
    uint32_t seqBeforeFirstRequest = 0;
    std::size_t staleAfterInit = 0;
} startUp;

korvo_testing::BeforeKernelStart initInMain([] {
    const uint8_t stale[8] = {};
    secureProxy().post(kRxNonSecure, stale);
    secureProxy().post(kRxSecure, stale);
    vsoc::Scheduler& sched = vsoc::Soc::get().sched;
    vsoc::Event watchdog(
        [](void*) {
            std::fprintf(stderr, "watchdog: interrupt-mode initialisation never returned\n");
            vsoc_halt(71);
        },
        nullptr);
    sched.scheduleAfter(watchdog, 5'000'000);
    Pavclient_ConfigPrms_t cfg{PAVCLIENT_OPMODE_INTERRUPT, nullptr, 0};
    startUp.init = Pavclient_init(&cfg);
    sched.cancel(watchdog);
    startUp.seqBeforeFirstRequest = gPavclientHandle.currSeqId;
    startUp.staleAfterInit = secureProxy().waiting(kRxNonSecure) + secureProxy().waiting(kRxSecure);
});

// A device-state request of kDevice through the transport, so that its status is the
// transport's own (the request families turn every failure into -1).
struct GetDevice : RawRequest {
    explicit GetDevice(uint32_t timeout)
        : RawRequest(ZELPAV_MSG_GET_DEVICE, sizeof(zelpav_msg_get_device_req),
                     sizeof(zelpav_msg_get_device_resp), timeout)
    {
        zelpav_msg_get_device_req req{};
        req.id = kDevice;
        memcpy(record, &req, sizeof req);
    }
    uint8_t currentState() const
    {
        return response[offsetof(zelpav_msg_get_device_resp, current_state)];
    }
};

int32_t getDeviceState(uint32_t timeout) { return GetDevice(timeout).send(); }

std::size_t waitingAnswers()
{
    return secureProxy().waiting(kRxNonSecure) + secureProxy().waiting(kRxSecure);
}

class PavclientInterruptTest : public ControllerTest {};

TEST_F(PavclientInterruptTest, InitialisationFlushesMakesTheSemaphoresAndRegistersBothLines)
{
    EXPECT_EQ(startUp.init, PAVCLIENT_SOK);
    EXPECT_EQ(startUp.seqBeforeFirstRequest, 1u);   // interrupt mode never sends number 0
    EXPECT_EQ(startUp.staleAfterInit, 0u);
    for (uint32_t i = 0; i < PAVCLIENT_SEQ_COUNT; ++i)
        EXPECT_NE(gPavclientHandle.semHandles[i], nullptr) << i;
    EXPECT_NE(gPavclientHandle.respIntr[0], nullptr);
    EXPECT_NE(gPavclientHandle.respIntr[1], nullptr);
    EXPECT_TRUE(vim().enabled(kLineNonSecure));
    EXPECT_TRUE(vim().enabled(kLineSecure));
}

// A request made by a higher-priority task, which blocks until its answer comes.
struct Requester {
    RawRequest* request = nullptr;
    bool done = false;
    int32_t status = -100;
} requester;

void requestInTask(qel_UArg, qel_UArg)
{
    requester.status = requester.request->send();
    requester.done = true;
}

TEST_F(PavclientInterruptTest, EachContextsAnswerWakesItsRequesterThroughItsLine)
{
    const struct {
        uint16_t type;
        uint32_t reqBytes, respBytes;
        unsigned line;
        uint32_t flags;
    } cases[] = {
        {ZELPAV_MSG_GET_DEVICE, sizeof(zelpav_msg_get_device_req),
         sizeof(zelpav_msg_get_device_resp), kLineNonSecure, ZELPAV_FLAG_RESP_ACK},
        {kSecureType, sizeof(zelpav_header), 12, kLineSecure, 0},
    };
    for (const auto& c : cases) {
        reset();
        controller().setFault(c.type, {Fault::Kind::Delayed, 0, 2'000'000});
        RawRequest r(c.type, c.reqBytes, c.respBytes);
        r.resp.flags = 0xFFFFFFFF;
        requester = {&r};
        korvo_testing::start_task(3, requestInTask);
        // The requester sent and blocked: this lower-priority task runs meanwhile.
        EXPECT_FALSE(requester.done) << c.type;
        EXPECT_EQ(lastRequest().type, c.type);
        zel_korvo_knl_Task_sleep__E(5);
        EXPECT_TRUE(requester.done) << c.type;
        EXPECT_EQ(requester.status, PAVCLIENT_SOK) << c.type;
        EXPECT_EQ(r.resp.flags, c.flags) << c.type;
        EXPECT_EQ(waitingAnswers(), 0u) << c.type;
        // The handler masked the line while the answer waited; the requester unmasked it.
        EXPECT_TRUE(vim().enabled(c.line)) << c.type;
    }
}

TEST_F(PavclientInterruptTest, AnswerOfAPowerRequestIsReadAfterTheInterrupt)
{
    ASSERT_EQ(Pavclient_pmSetModuleState(kDevice, 2, 0x202, PAVCLIENT_WAIT_FOREVER), 0);
    uint32_t state = 0, resets = 0, losses = 0;
    EXPECT_EQ(Pavclient_pmGetModuleState(kDevice, &state, &resets, &losses,
                                         PAVCLIENT_WAIT_FOREVER),
              PAVCLIENT_SOK);
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(waitingAnswers(), 0u);
}

TEST_F(PavclientInterruptTest, TwoWaitersAreEachWokenByTheirOwnAnswer)
{
    ASSERT_EQ(Pavclient_pmSetModuleState(kDevice, 2, 0x202, PAVCLIENT_WAIT_FOREVER), 0);
    controller().setFault(ZELPAV_MSG_GET_DEVICE, {Fault::Kind::Delayed, 0, 3'000'000});
    controller().setFault(kUnknownType, {Fault::Kind::Delayed, 0, 1'000'000});
    GetDevice first(PAVCLIENT_WAIT_FOREVER);
    requester = {&first};
    korvo_testing::start_task(3, requestInTask);
    RawRequest second(kUnknownType, sizeof(zelpav_header));
    second.resp.flags = 0xFFFFFFFF;
    EXPECT_EQ(second.send(), PAVCLIENT_SOK);   // its answer comes first
    EXPECT_EQ(second.resp.flags, 0u);
    EXPECT_FALSE(requester.done);
    zel_korvo_knl_Task_sleep__E(5);
    ASSERT_TRUE(requester.done);
    EXPECT_EQ(requester.status, PAVCLIENT_SOK);
    EXPECT_EQ(first.resp.flags, ZELPAV_FLAG_RESP_ACK);
    EXPECT_EQ(first.currentState(), 2);
}

TEST_F(PavclientInterruptTest, NotAcknowledgedAnswerGivesMinusOneWithOutputsUntouched)
{
    controller().setFault(ZELPAV_MSG_GET_DEVICE, {Fault::Kind::NoAck});
    uint32_t state = 77, resets = 77, losses = 77;
    EXPECT_EQ(Pavclient_pmGetModuleState(kDevice, &state, &resets, &losses,
                                         PAVCLIENT_WAIT_FOREVER),
              PAVCLIENT_EFAIL);
    EXPECT_EQ(state, 77u);
    EXPECT_EQ(resets, 77u);
    EXPECT_EQ(losses, 77u);
    EXPECT_EQ(waitingAnswers(), 0u);
    EXPECT_TRUE(vim().enabled(kLineNonSecure));
}

// The response thread shows an error once the request has gone out: the request fails with
// -1 and nobody waits for its number, yet the controller answers. The handler drops that
// answer instead of posting a semaphore no one takes and masking the line for good.
TEST_F(PavclientInterruptTest, AnswerToARequestThatFailedAfterSendingIsDropped)
{
    secureProxy().setThreadError(kRxNonSecure, true);
    uint32_t seq = gPavclientHandle.currSeqId;
    EXPECT_EQ(getDeviceState(kTicks), PAVCLIENT_EFAIL);
    secureProxy().setThreadError(kRxNonSecure, false);
    EXPECT_EQ(lastRequest().seq, seq);
    EXPECT_EQ(waitingAnswers(), 0u);
    EXPECT_TRUE(vim().enabled(kLineNonSecure));
    for (uint32_t i = 1; i < PAVCLIENT_SEQ_COUNT; ++i)
        ASSERT_EQ(getDeviceState(kTicks), PAVCLIENT_SOK) << "request " << i;
    EXPECT_EQ(lastRequest().seq, seq);
}

TEST_F(PavclientInterruptTest, TimedOutWaitGivesTheOsLayersStatusAndTheLateAnswerIsDropped)
{
    controller().setFault(ZELPAV_MSG_GET_DEVICE, {Fault::Kind::Delayed, 0, 10'000'000});
    EXPECT_EQ(getDeviceState(kTicks), SemaphoreP_TIMEOUT);
    uint8_t seq = lastRequest().seq;
    EXPECT_EQ(gPavclientHandle.semStatus[seq], SemaphoreP_TIMEOUT);
    zel_korvo_knl_Task_sleep__E(20);   // the answer comes and goes
    EXPECT_EQ(waitingAnswers(), 0u);
    EXPECT_EQ(gPavclientHandle.semStatus[seq], 0);   // the number serves again
    EXPECT_TRUE(vim().enabled(kLineNonSecure));
    controller().clearFaults();
    EXPECT_EQ(getDeviceState(PAVCLIENT_WAIT_FOREVER), PAVCLIENT_SOK);
}

// Queues `record` on the non-secure response thread, as the controller answers.
template <class Record>
void answerWith(const Record& record)
{
    secureProxy().post(kRxNonSecure, std::span(reinterpret_cast<const uint8_t*>(&record), sizeof record));
}

// An answer that arrives after the kernel ended the wait but before the requester ran again:
// a higher-priority task, woken on the tick that ends the wait, queues it first. The handler
// still finds the number's status at 0 and posts; the requester must then drop that answer
// itself, or it stays in the thread with the line masked and no later answer gets through.
struct LateAnswer {
    uint8_t seq = 0;
} lateAnswer;

void answerOnTheTimeOutTick(qel_UArg, qel_UArg)
{
    zel_korvo_knl_Task_sleep__E(kTicks);
    zelpav_msg_get_device_resp resp{};
    resp.hdr = {ZELPAV_MSG_GET_DEVICE, 35, lateAnswer.seq, ZELPAV_FLAG_RESP_ACK};
    answerWith(resp);
}

TEST_F(PavclientInterruptTest, AnswerBetweenTheTimeOutAndTheRequesterIsDropped)
{
    controller().setFault(ZELPAV_MSG_GET_DEVICE, {Fault::Kind::NoResponse});
    zel_korvo_knl_Task_sleep__E(1);   // both waits start on the same tick
    lateAnswer.seq = static_cast<uint8_t>(gPavclientHandle.currSeqId);
    GetDevice timedOut(kTicks);
    requester = {&timedOut};
    korvo_testing::start_task(3, requestInTask);
    korvo_testing::start_task(4, answerOnTheTimeOutTick);
    zel_korvo_knl_Task_sleep__E(2 * kTicks);
    ASSERT_TRUE(requester.done);
    EXPECT_EQ(requester.status, SemaphoreP_TIMEOUT);
    EXPECT_EQ(lastRequest().seq, lateAnswer.seq);
    EXPECT_EQ(waitingAnswers(), 0u);
    EXPECT_TRUE(vim().enabled(kLineNonSecure));
    EXPECT_EQ(gPavclientHandle.semStatus[lateAnswer.seq], 0);   // the number serves again
    controller().clearFaults();
    for (uint32_t i = 1; i < PAVCLIENT_SEQ_COUNT; ++i)
        ASSERT_EQ(getDeviceState(kTicks), PAVCLIENT_SOK) << "request " << i;
    EXPECT_EQ(lastRequest().seq, lateAnswer.seq);
}

// A second answer with the number of a request already answered (a confused controller):
// nobody waits for it, so the handler drops it; the line stays usable and the number's next
// request gets its own answer, not that one.
TEST_F(PavclientInterruptTest, SecondAnswerForAnAnsweredNumberIsDropped)
{
    uint32_t seq = gPavclientHandle.currSeqId;
    ASSERT_EQ(getDeviceState(kTicks), PAVCLIENT_SOK);
    answerWith(zelpav_header{ZELPAV_MSG_GET_DEVICE, 35, static_cast<uint8_t>(seq), 0});
    zel_korvo_knl_Task_sleep__E(1);   // the handler runs
    EXPECT_EQ(waitingAnswers(), 0u);
    EXPECT_TRUE(vim().enabled(kLineNonSecure));
    for (uint32_t i = 1; i < PAVCLIENT_SEQ_COUNT; ++i) {
        GetDevice r(kTicks);
        ASSERT_EQ(r.send(), PAVCLIENT_SOK) << "request " << i;
        EXPECT_EQ(r.resp.flags, ZELPAV_FLAG_RESP_ACK) << "request " << i;
    }
    EXPECT_EQ(lastRequest().seq, seq);
}

// The handler of the non-secure context runs while a secure request is on its way to the
// transmit thread (here at the read of the proxy's CONFIG, made again after the size was
// forgotten). The request still goes out with its secure header.
TEST_F(PavclientInterruptTest, HandlerOfTheOtherContextDoesNotCostASecureRequestItsHeader)
{
    RawRequest r(kSecureType, sizeof(zelpav_header), 0, kTicks);
    gPavclient_secProxyCfg.maxMsgSize = 0;
    answerWith(zelpav_header{ZELPAV_MSG_GET_DEVICE, 35, 0, 0});   // nobody's: the handler drops it
    EXPECT_EQ(r.send(), PAVCLIENT_SOK);
    EXPECT_EQ(waitingAnswers(), 0u);
    EXPECT_EQ(lastRequest().type, kSecureType);
    EXPECT_EQ(lastRequest().thread, kTxSecure);
    EXPECT_EQ(lastRequest().secHeader, std::optional<uint32_t>{0});
}

// An answer on the right thread with the waiting request's number but another type or host
// wakes nobody: the handler drops it and the request takes its own answer, a refusal here.
TEST_F(PavclientInterruptTest, AnswerWithTheNumberButAnotherTypeOrHostWakesNobody)
{
    for (const StrayAnswer& c : kStrayAnswers) {
        static zelpav_header stray;
        stray = {c.type, c.host, static_cast<uint8_t>(gPavclientHandle.currSeqId), ZELPAV_FLAG_RESP_ACK};
        vsoc::Event post([](void*) { answerWith(stray); }, nullptr);
        vsoc::Scheduler& sched = vsoc::Soc::get().sched;
        controller().setFault(kUnknownType, {Fault::Kind::Delayed, 0, 2'000'000});
        sched.scheduleAfter(post, 500'000);   // while the request waits
        RawRequest r(kUnknownType, sizeof(zelpav_header), 0, kTicks);
        EXPECT_EQ(r.send(), PAVCLIENT_SOK) << c.name;
        sched.cancel(post);
        EXPECT_EQ(lastRequest().seq, stray.seq) << c.name;
        EXPECT_EQ(r.resp.flags, 0u) << c.name;   // the own answer's refusal, not the stray's ack
        EXPECT_EQ(waitingAnswers(), 0u) << c.name;
        EXPECT_TRUE(vim().enabled(kLineNonSecure)) << c.name;
        reset();
    }
}

// The number of a wait whose answer never came serves its next request: that request's
// answer is not dropped as the missing one.
TEST_F(PavclientInterruptTest, AnswerThatNeverCameDoesNotCostTheNumberItsNextAnswer)
{
    controller().setFault(ZELPAV_MSG_GET_DEVICE, {Fault::Kind::NoResponse});
    EXPECT_EQ(getDeviceState(kTicks), SemaphoreP_TIMEOUT);
    uint8_t lost = lastRequest().seq;
    controller().clearFaults();
    for (uint32_t i = 1; i < PAVCLIENT_SEQ_COUNT; ++i)
        ASSERT_EQ(getDeviceState(kTicks), PAVCLIENT_SOK) << "request " << i;
    EXPECT_EQ(lastRequest().seq, lost);
    EXPECT_EQ(gPavclientHandle.semStatus[lost], 0);
}

TEST_F(PavclientInterruptTest, AnswerNumberedForNobodyIsDroppedWithoutWritingPastTheTables)
{
    // 0 is used by no request in this mode; 7 would land on currSeqId, the field after the
    // status table.
    for (uint8_t wrong : {uint8_t{0}, uint8_t{7}, uint8_t{0x80}, uint8_t{0xFF}}) {
        controller().setFault(ZELPAV_MSG_GET_DEVICE, {Fault::Kind::WrongSequence, wrong});
        Pavclient_ServiceHandle_t before = gPavclientHandle;
        EXPECT_EQ(getDeviceState(kTicks), SemaphoreP_TIMEOUT) << int{wrong};
        uint8_t seq = lastRequest().seq;
        EXPECT_EQ(before.currSeqId, uint32_t{seq}) << int{wrong};
        EXPECT_EQ(waitingAnswers(), 0u) << int{wrong};
        // Only this request's number moved on and its own wait's status was kept.
        EXPECT_EQ(gPavclientHandle.currSeqId, seq % 6 + 1u) << int{wrong};
        EXPECT_EQ(gPavclientHandle.semStatus[seq], SemaphoreP_TIMEOUT) << int{wrong};
        EXPECT_TRUE(vim().enabled(kLineNonSecure)) << int{wrong};
    }
    controller().clearFaults();
    EXPECT_EQ(getDeviceState(PAVCLIENT_WAIT_FOREVER), PAVCLIENT_SOK);
}

// An answer on the secure context carrying the number a non-secure request waits with wakes
// nobody: the requester would read its own empty thread and leave the secure line masked for
// good. It is dropped on its thread, the request still times out, and both lines serve on.
struct CrossedAnswer {
    uint8_t seq = 0;
    vsoc::Event event{[](void* self) {
        struct __attribute__((packed)) {
            zelpav_sec_header sec;
            zelpav_header hdr;
        } msg{};
        uint8_t seq = static_cast<CrossedAnswer*>(self)->seq;
        msg.hdr = {ZELPAV_MSG_GET_DEVICE, 36, seq, ZELPAV_FLAG_RESP_ACK};
        secureProxy().post(kRxSecure,
                           std::span(reinterpret_cast<const uint8_t*>(&msg), sizeof msg));
    }, this};
};

TEST_F(PavclientInterruptTest, AnswerOnTheOtherContextWakesNobody)
{
    controller().setFault(ZELPAV_MSG_GET_DEVICE, {Fault::Kind::NoResponse});
    vsoc::Scheduler& sched = vsoc::Soc::get().sched;
    CrossedAnswer crossed;
    crossed.seq = static_cast<uint8_t>(gPavclientHandle.currSeqId);
    sched.scheduleAfter(crossed.event, 500'000);   // while the request waits
    EXPECT_EQ(getDeviceState(kTicks), SemaphoreP_TIMEOUT);
    sched.cancel(crossed.event);
    EXPECT_EQ(lastRequest().seq, crossed.seq);
    EXPECT_EQ(waitingAnswers(), 0u);
    EXPECT_TRUE(vim().enabled(kLineNonSecure));
    EXPECT_TRUE(vim().enabled(kLineSecure));
    controller().clearFaults();
    RawRequest secure(kSecureType, sizeof(zelpav_header), 0, kTicks);
    EXPECT_EQ(secure.send(), PAVCLIENT_SOK);
    EXPECT_EQ(getDeviceState(kTicks), PAVCLIENT_SOK);
}

// Requests from several tasks at once: while one waits with its number, a round of requests
// by another task passes that number over, so none of their answers wakes the waiting one,
// which still waits for its own (and here times out).
TEST_F(PavclientInterruptTest, NumberOfAWaitingRequestIsPassedOver)
{
    controller().setFault(ZELPAV_MSG_GET_DEVICE, {Fault::Kind::NoResponse});
    GetDevice waiting(20);
    requester = {&waiting};
    korvo_testing::start_task(3, requestInTask);   // runs until it waits
    uint8_t held = lastRequest().seq;
    for (uint32_t i = 0; i < PAVCLIENT_SEQ_COUNT; ++i) {
        RawRequest other(kUnknownType, sizeof(zelpav_header), 0, kTicks);
        ASSERT_EQ(other.send(), PAVCLIENT_SOK) << "request " << i;
        EXPECT_NE(lastRequest().seq, held) << "request " << i;
    }
    EXPECT_FALSE(requester.done);
    zel_korvo_knl_Task_sleep__E(25);
    ASSERT_TRUE(requester.done);
    EXPECT_EQ(requester.status, SemaphoreP_TIMEOUT);
}

TEST_F(PavclientInterruptTest, RequestWithoutAnswerFlagsIsNotWaitedFor)
{
    // Without the acknowledge bit the controller carries it out silently.
    EXPECT_EQ(Pavclient_pmSetModuleState(kDevice + 1, 1, 0, kTicks), PAVCLIENT_SOK);
    EXPECT_EQ(lastRequest().flags, 0u);
    EXPECT_EQ(controller().device(kDevice + 1).currentState, 1);
    EXPECT_EQ(waitingAnswers(), 0u);
}

// A number whose semaphore initialisation could not make (the pool was exhausted) has
// nobody to wake its requester: such a request is refused before anything is sent.
TEST_F(PavclientInterruptTest, NumberWithoutASemaphoreIsRefusedBeforeSending)
{
    uint32_t seq = gPavclientHandle.currSeqId;
    SemaphoreP_Handle kept = gPavclientHandle.semHandles[seq];
    gPavclientHandle.semHandles[seq] = nullptr;
    EXPECT_EQ(getDeviceState(kTicks), PAVCLIENT_EFAIL);
    gPavclientHandle.semHandles[seq] = kept;
    EXPECT_EQ(requests(), 0u);
    EXPECT_EQ(getDeviceState(kTicks), PAVCLIENT_SOK);   // the next number serves
    EXPECT_EQ(lastRequest().seq, seq % 6 + 1);
}

}  // namespace

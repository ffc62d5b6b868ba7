// The UART driver's interrupt-driven transfers on a booted kernel: a blocking write ends with
// the transmit-FIFO-empty interrupt, reads end at their count, a line feed, a line error or a
// timeout, callbacks report completions and cancels, and a line error is a failure to the
// count-style read.
#include <string>
#include <vector>

#include "drv/uart/test/UartFixture.h"
#include "korvo/knl/Task.h"

using namespace uart_test;

namespace {

// One millisecond of virtual time in nanoseconds. Line events are scheduled in multiples of it,
// while the timeouts in transactions and parameters are plain tick counts, such as 3.
constexpr vsoc::Nanos kTick = 1000000;

// Line input that arrives later, as from a peer: the characters (with their errors) reach the
// receive FIFO at the event's time, while the test's task waits.
struct LineInput {
    std::string bytes;
    uint8_t errors = 0;
    // The lambda captures nothing and gets the object back through the event's context pointer.
    // That pointer is fixed when the object is constructed, so a LineInput has to stay at its
    // address: a copy's event would still feed from the original.
    vsoc::Event event{[](void* p) {
                          auto* in = static_cast<LineInput*>(p);
                          for (char c : in->bytes)
                              model().receive(static_cast<uint8_t>(c), in->errors);
                      },
                      this};
    // Members are initialised in declaration order, so the bytes, the errors and the event are all
    // ready before the body schedules it. The delay counts from construction, which is why the
    // tests create the input just before the transfer that waits for it.
    LineInput(std::string b, vsoc::Nanos after, uint8_t e = 0) : bytes(std::move(b)), errors(e)
    {
        vsoc::Soc::get().sched.scheduleAfter(event, after);
    }
    // A test can end before the event is due, for instance when an assertion returns early.
    // Without the cancel the scheduler would later call into a destroyed object.
    ~LineInput() { vsoc::Soc::get().sched.cancel(event); }
};

// The transmitter resumes at the event's time.
struct TransmitterResumes {
    vsoc::Event event{[](void*) { model().setTransmitStalled(false); }, nullptr};
    explicit TransmitterResumes(vsoc::Nanos after)
    {
        // The stall begins at construction, not at the event, so anything written afterwards stays
        // in the FIFO until the event lifts it.
        model().setTransmitStalled(true);
        vsoc::Soc::get().sched.scheduleAfter(event, after);
    }
    // This only withdraws the event. If it has not fired yet, the transmitter is still stalled
    // afterwards.
    ~TransmitterResumes() { vsoc::Soc::get().sched.cancel(event); }
};

vsoc::Nanos now() { return vsoc::Soc::get().sched.now(); }

// What the completion callbacks leave for the test to inspect. It is a global because a callback
// receives only the handle and the transaction, with no place for a pointer to the test.
struct Completion {
    int calls = 0;
    UART_Transaction* transaction = nullptr;
    uint32_t count = 0;
    UART_TransferStatus status = 0xFF;
} completion;

// Count and status are copied at the moment of the report, so a later change to the transaction
// does not alter what the test sees. The pointer is kept to tell which transaction was reported.
void record(UART_Handle, UART_Transaction* t)
{
    ++completion.calls;
    completion.transaction = t;
    completion.count = t->count;
    completion.status = t->status;
}

class UartInterrupts : public UartInstance {
protected:
    void SetUp() override
    {
        UartInstance::SetUp();
        // The record outlives each test, so without this reset the calls counted in one test would
        // add to those of the next.
        completion = Completion{};
    }
    // Opens the instance interrupt-driven with the default parameters, changed only where the test
    // cares. The argument is a plain function pointer, so the lambdas passed in cannot capture
    // anything.
    UART_Handle openWith(void (*adjust)(UART_Params&))
    {
        UART_Params p;
        UART_Params_init(&p);
        adjust(p);
        return open(1, &p);
    }
};

TEST_F(UartInterrupts, ABlockingWriteReturnsOnlyOnceTheFifoHasDrained)
{
    ASSERT_NE(openWith([](UART_Params& p) { p.writeDataMode = UART_DATA_BINARY; }), nullptr);
    // Taken before the stall is set up, so the 5-tick delay counts from this moment or later and
    // the elapsed time cannot fall short of it by the test's own ordering.
    vsoc::Nanos start = now();
    TransmitterResumes resumes(5 * kTick);
    char text[] = "0123456789";
    // The fields are buffer, timeout, count and status. The count of 10 leaves out the terminating
    // zero of the 11-byte array. All ten bytes fit in the 64-byte FIFO at once, so only waiting
    // for the drain can make the call last five ticks.
    UART_Transaction t{text, UART_WAIT_FOREVER, 10, 0xFF};
    EXPECT_EQ(UART_write2_v1(handle_, &t), 0);
    EXPECT_GE(now() - start, 5 * kTick);
    EXPECT_EQ(t.count, 10u);
    EXPECT_EQ(t.status, UART_TRANSFER_STATUS_SUCCESS);
    EXPECT_EQ(line(), "0123456789");
}

TEST_F(UartInterrupts, WritesLongerThanTheFifoAreFedFromTheThrInterrupt)
{
    ASSERT_NE(open(1), nullptr);
    std::string text(150, 'w');
    // Index 70 lies beyond the first 64 bytes, so the line feed is reached during a refill and not
    // in the first filling of the FIFO.
    text[70] = '\n';
    // The result counts characters put on the line, not those taken from the buffer: 150 from the
    // text plus one added carriage return make 151. A caller comparing it with the requested size
    // has to allow for that.
    EXPECT_EQ(UART_write(handle_, text.data(), text.size()), 151);
    std::string sent = text;
    sent.insert(71, "\r");   // in this mode the carriage return follows the line feed
    EXPECT_EQ(line(), sent);
    char lf[] = "\n";
    EXPECT_EQ(UART_write(handle_, lf, 1), 2);
    EXPECT_EQ(line(), "\n\r");
}

TEST_F(UartInterrupts, AWriteThatTimesOutIsCancelledWithWhatWasQueued)
{
    ASSERT_NE(openWith([](UART_Params& p) { p.writeDataMode = UART_DATA_BINARY; }), nullptr);
    model().setTransmitStalled(true);
    std::string text(100, 'x');
    UART_Transaction t{text.data(), 3, 100, 0xFF};
    uint32_t start = ticks();
    // The stall is never lifted here, so the write can only end by its timeout of 3 ticks.
    EXPECT_EQ(UART_write2_v1(handle_, &t), -1);
    EXPECT_EQ(ticks() - start, 3u);
    EXPECT_EQ(t.status, UART_TRANSFER_STATUS_TIMEOUT);
    // On return the count no longer holds the request of 100 but the number that reached the FIFO,
    // which is 64. None of those has gone out on the line yet.
    EXPECT_EQ(t.count, vsoc::Uart::kFifoDepth);
}

TEST_F(UartInterrupts, AWriteTimedOutWaitingForTheFifoToDrainLeavesTheNextWriteItsOwnCompletion)
{
    ASSERT_NE(openWith([](UART_Params& p) { p.writeDataMode = UART_DATA_BINARY; }), nullptr);
    model().setTransmitStalled(true);
    char text[] = "0123456789";
    UART_Transaction t{text, 3, 10, 0xFF};
    EXPECT_EQ(UART_write2_v1(handle_, &t), -1);
    EXPECT_EQ(t.status, UART_TRANSFER_STATUS_TIMEOUT);
    // All ten bytes were queued before the timeout, so the count is complete although the status
    // reports a timeout. Only the wait for the drain failed.
    EXPECT_EQ(t.count, 10u);
    // The first write's bytes now drain with no writer waiting. The sleep lets any interrupt for
    // that drain be handled before the next write starts, and reading the line empties the
    // captured output so that the last check sees only "0123".
    model().setTransmitStalled(false);
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(line(), "0123456789");

    vsoc::Nanos start = now();
    TransmitterResumes resumes(5 * kTick);
    UART_Transaction next{text, UART_WAIT_FOREVER, 4, 0xFF};
    EXPECT_EQ(UART_write2_v1(handle_, &next), 0);
    EXPECT_GE(now() - start, 5 * kTick);   // its own drain, not a left-over report
    EXPECT_EQ(line(), "0123");
}

TEST_F(UartInterrupts, ReadsEndAtTheirCountOrALineFeed)
{
    // In the first row text mode stores the carriage return as a line feed, which ends the read
    // after 3 characters and leaves "cd" out. In the second, binary mode keeps the carriage return
    // as it is and ends at the real line feed after 4. In the third, 12 characters meet a buffer
    // of 10, so the count ends the read.
    const struct {
        UART_ReturnMode ret;
        UART_DataMode data;
        const char* input;
        const char* stored;
    } cases[] = {
        {UART_RETURN_NEWLINE, UART_DATA_TEXT, "ab\rcd", "ab\n"},
        {UART_RETURN_NEWLINE, UART_DATA_BINARY, "a\rb\nc", "a\rb\n"},
        {UART_RETURN_FULL, UART_DATA_BINARY, "abcdefghijkl", "abcdefghij"},
    };
    for (const auto& c : cases) {
        UART_Params p;
        UART_Params_init(&p);
        p.readReturnMode = c.ret;
        p.readDataMode = c.data;
        ASSERT_NE(open(1, &p), nullptr);
        // Arriving two ticks later, the input finds the read already waiting, so it is completed
        // from the interrupt and not from characters already in the FIFO.
        LineInput input(c.input, 2 * kTick);
        char buf[10] = {};
        std::string stored = c.stored;
        UART_Transaction t{buf, UART_WAIT_FOREVER, sizeof buf, 0xFF};
        EXPECT_EQ(UART_read2_v1(handle_, &t), 0) << c.input;
        EXPECT_EQ(t.count, stored.size());
        EXPECT_EQ(std::string(buf, t.count), stored);
        UART_close(handle_);
        // TearDown closes any handle that is not null, so a handle closed here has to be forgotten
        // or it would be closed twice.
        handle_ = nullptr;
    }
}

TEST_F(UartInterrupts, AFramingErrorEndsAReadWithItsStatusAndTheCountBeforeIt)
{
    ASSERT_NE(openWith([](UART_Params& p) { p.readReturnMode = UART_RETURN_FULL; }), nullptr);
    LineInput good("ab", 1 * kTick);
    // The faulty character comes a tick after the good ones, so "ab" is stored first. The "c" ends
    // the read and is not counted, which leaves 2.
    LineInput bad("c", 2 * kTick, vsoc::Uart::kFramingError);
    char buf[10] = {};
    UART_Transaction t{buf, UART_WAIT_FOREVER, sizeof buf, 0xFF};
    EXPECT_EQ(UART_read2_v1(handle_, &t), -1);
    EXPECT_EQ(t.status, UART_TRANSFER_STATUS_ERROR_FE);
    EXPECT_EQ(t.count, 2u);
    EXPECT_EQ(std::string(buf, 2), "ab");

    // The next read starts afresh.
    LineInput next("xyz", 1 * kTick);
    // The new input is due after 1 tick, well inside the timeout of 5, so an error here would mean
    // that the failed read had left something behind.
    UART_Transaction again{buf, 5, 3, 0xFF};
    EXPECT_EQ(UART_read2_v1(handle_, &again), 0);
    EXPECT_EQ(std::string(buf, again.count), "xyz");
}

TEST_F(UartInterrupts, LineErrorsAreFailuresToTheCountStyleRead)
{
    // This style of read returns only a number, so a line error has to show as -1 even though "ab"
    // was received before it. The last row is the control: the same input without an error gives
    // 3.
    const struct {
        uint8_t errors;
        int32_t result;
    } cases[] = {
        {vsoc::Uart::kParityError, -1},
        {vsoc::Uart::kFramingError, -1},
        {vsoc::Uart::kBreak, -1},
        {0, 3},
    };
    for (const auto& c : cases) {
        ASSERT_NE(openWith([](UART_Params& p) { p.readReturnMode = UART_RETURN_FULL; }), nullptr);
        LineInput good("ab", 1 * kTick);
        LineInput last("c", 2 * kTick, c.errors);
        char buf[3];
        EXPECT_EQ(UART_read(handle_, buf, sizeof buf), c.result) << int(c.errors);
        UART_close(handle_);
        handle_ = nullptr;
    }
}

TEST_F(UartInterrupts, AReadThatTimesOutReportsWhatCameAndIsNotAFailureToTheCountStyleRead)
{
    ASSERT_NE(openWith([](UART_Params& p) {
                  p.readReturnMode = UART_RETURN_FULL;
                  // This timeout serves UART_read, which takes none of its own. UART_read2_v1 uses
                  // the one in its transaction, also 4 here, so both calls give up under the same
                  // conditions.
                  p.readTimeout = 4;
              }),
              nullptr);
    LineInput one("a", 1 * kTick);
    char buf[5];
    UART_Transaction t{buf, 4, sizeof buf, 0xFF};
    // The "a" arrives after one tick, but a full return needs five characters, so the read waits
    // out its timeout. It returns -1 and still reports the one character; UART_read below answers
    // the same situation with 1.
    EXPECT_EQ(UART_read2_v1(handle_, &t), -1);
    EXPECT_EQ(t.status, UART_TRANSFER_STATUS_TIMEOUT);
    EXPECT_EQ(t.count, 1u);
    LineInput two("b", 1 * kTick);
    EXPECT_EQ(UART_read(handle_, buf, sizeof buf), 1);
}

TEST_F(UartInterrupts, ACancelledCallbackReadReportsTheBytesSoFar)
{
    ASSERT_NE(openWith([](UART_Params& p) {
                  p.readMode = UART_MODE_CALLBACK;
                  p.readReturnMode = UART_RETURN_FULL;
                  p.readCallback2 = record;
              }),
              nullptr);
    char buf[10];
    UART_Transaction t{buf, 0, sizeof buf, 0xFF};
    EXPECT_EQ(UART_read2_v1(handle_, &t), 0);
    // The request of 10 has been replaced by the progress so far, so a pending transaction's count
    // cannot be read as its size.
    EXPECT_EQ(t.count, 0u);
    UART_Transaction second{buf, 0, 1, 0xFF};
    EXPECT_EQ(UART_read2_v1(handle_, &second), -1);   // one read at a time
    EXPECT_EQ(UART_read(handle_, buf, 1), -1);
    feed("abc");
    zel_korvo_knl_Task_sleep__E(1);   // the receive timeout hands them over
    // Three of the ten characters are in the buffer, which does not complete a full read, so there
    // is no report yet.
    EXPECT_EQ(completion.calls, 0);
    UART_readCancel_v1(handle_);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.transaction, &t);
    EXPECT_EQ(completion.count, 3u);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // With no read in progress a cancel reports nothing, so a transaction is not reported a second
    // time.
    UART_readCancel_v1(handle_);
    EXPECT_EQ(completion.calls, 1);
}

TEST_F(UartInterrupts, ACancelDiscardsAtMostAFifoOfInputThatKeepsComing)
{
    ASSERT_NE(openWith([](UART_Params& p) {
                  p.readMode = UART_MODE_CALLBACK;
                  p.readReturnMode = UART_RETURN_FULL;
                  p.readCallback2 = record;
              }),
              nullptr);
    // Larger than the 300 characters of input, so the read could not complete by its count even if
    // all of them were stored.
    static char buf[1000];
    UART_Transaction t{buf, 0, sizeof buf, 0xFF};
    EXPECT_EQ(UART_read2_v1(handle_, &t), 0);
    uintptr_t key = HwiP_disable();   // the input piles up unhandled, refilling the FIFO as it empties
    std::string input(300, 'k');
    // The FIFO takes 64 of the 300 and the other 236 wait behind it. As the cancel discards 64,
    // the waiting ones move up, so a loop that discarded until the FIFO was empty would go on
    // through all the input.
    model().receiveFromHost(input.data(), input.size());
    UART_readCancel_v1(handle_);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.count, 0u);
    EXPECT_EQ(model().receiveLevel(), vsoc::Uart::kFifoDepth);   // 64 discarded, the rest waits
    uint8_t c = 0;
    int rest = 0;
    while (UARTCharGetNonBlocking2(OKU_SOC_uartMainBase(kInstance), &c) != 0)
        ++rest;
    EXPECT_EQ(rest, 300 - 64);
    // Interrupts stay masked until the remaining characters have been counted by hand; otherwise
    // the handler could take some of them and spoil the count.
    HwiP_restore(key);
}

TEST_F(UartInterrupts, ACancelledCallbackWriteCompletesWhenTheFifoHasDrained)
{
    ASSERT_NE(openWith([](UART_Params& p) {
                  p.writeMode = UART_MODE_CALLBACK;
                  p.writeDataMode = UART_DATA_BINARY;
                  p.writeCallback2 = record;
              }),
              nullptr);
    model().setTransmitStalled(true);
    std::string text(100, 'y');
    UART_Transaction t{text.data(), 0, 100, 0xFF};
    EXPECT_EQ(UART_write2_v1(handle_, &t), 0);
    UART_writeCancel_v1(handle_);
    // The cancel drops the 36 bytes still in the buffer and sets the count to the 64 already
    // queued, which can no longer be recalled. Unlike a cancelled read, the report waits until
    // those have drained.
    EXPECT_EQ(t.count, vsoc::Uart::kFifoDepth);
    EXPECT_EQ(completion.calls, 0);
    model().setTransmitStalled(false);
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(line(), std::string(vsoc::Uart::kFifoDepth, 'y'));
}

TEST_F(UartInterrupts, AWriteWhoseBytesWaitInTheFifoIsInProgressUntilItsCompletion)
{
    ASSERT_NE(openWith([](UART_Params& p) {
                  p.writeMode = UART_MODE_CALLBACK;
                  p.writeDataMode = UART_DATA_BINARY;
                  p.writeCallback2 = record;
              }),
              nullptr);
    model().setTransmitStalled(true);
    char first[] = "0123456789";
    char second[] = "ab";
    UART_Transaction t1{first, 0, 10, 0xFF};
    UART_Transaction t2{second, 0, 2, 0xFF};
    EXPECT_EQ(UART_write2_v1(handle_, &t1), 0);   // all ten in the FIFO
    // Refusing the second write leaves its transaction as it was, so the same t2 can be handed
    // over again below once t1 has been reported.
    EXPECT_EQ(UART_write2_v1(handle_, &t2), -1);
    EXPECT_EQ(UART_write(handle_, second, 2), -1);
    model().setTransmitStalled(false);
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.transaction, &t1);
    EXPECT_EQ(completion.count, 10u);
    EXPECT_EQ(UART_write2_v1(handle_, &t2), 0);
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(completion.calls, 2);
    EXPECT_EQ(completion.transaction, &t2);
    EXPECT_EQ(line(), "0123456789ab");
}

// Completion callbacks that start the next transfer of their direction.
struct Chain {
    UART_Transaction* next = nullptr;
    // Neither 0 nor -1, the results the tests see from a start, so a callback that never ran
    // cannot pass for one that started a transfer.
    int32_t started = 1;
} chain;

void rearmRead(UART_Handle handle, UART_Transaction* t)
{
    record(handle, t);
    // Restricts the chaining to the first completion. Without it the end of the second transfer
    // would start that same transaction again, without end. The record has to come first because
    // it advances the count tested here.
    if (completion.calls == 1)
        chain.started = UART_read2_v1(handle, chain.next);
}

void chainWrite(UART_Handle handle, UART_Transaction* t)
{
    record(handle, t);
    if (completion.calls == 1)
        chain.started = UART_write2_v1(handle, chain.next);
}

TEST_F(UartInterrupts, AReadReArmedFromItsCallbackRunsAndCompletes)
{
    ASSERT_NE(openWith([](UART_Params& p) {
                  p.readMode = UART_MODE_CALLBACK;
                  p.readReturnMode = UART_RETURN_FULL;
                  p.readCallback2 = rearmRead;
              }),
              nullptr);
    char first[2], second[2];
    UART_Transaction t1{first, 0, 2, 0xFF};
    UART_Transaction t2{second, 0, 2, 0xFF};
    // Has to be set before the first read starts, since the callback takes the next transaction
    // from here.
    chain = Chain{&t2};
    EXPECT_EQ(UART_read2_v1(handle_, &t1), 0);
    feed("ab");
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(chain.started, 0);
    feed("cd");
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(completion.calls, 2);
    EXPECT_EQ(completion.transaction, &t2);
    EXPECT_EQ(completion.count, 2u);
    EXPECT_EQ(std::string(first, 2) + std::string(second, 2), "abcd");
}

TEST_F(UartInterrupts, AWriteChainedFromItsCallbackGoesOutAfterIt)
{
    ASSERT_NE(openWith([](UART_Params& p) {
                  p.writeMode = UART_MODE_CALLBACK;
                  p.writeDataMode = UART_DATA_BINARY;
                  p.writeCallback2 = chainWrite;
              }),
              nullptr);
    char first[] = "0123456789";
    char second[] = "ab";
    UART_Transaction t1{first, 0, 10, 0xFF};
    UART_Transaction t2{second, 0, 2, 0xFF};
    chain = Chain{&t2};
    EXPECT_EQ(UART_write2_v1(handle_, &t1), 0);
    // One sleep lets the first write drain and its callback start the second; the next sleep lets
    // the second drain in turn.
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(chain.started, 0);
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(completion.calls, 2);
    EXPECT_EQ(completion.transaction, &t2);
    EXPECT_EQ(completion.count, 2u);
    EXPECT_EQ(line(), "0123456789ab");
}

TEST_F(UartInterrupts, AReceiveInterruptWithoutAReadDiscardsOneCharacterAndStopsTheSource)
{
    ASSERT_NE(open(1), nullptr);
    // The receive sources are switched on directly at the register, so a character raises an
    // interrupt although the driver has no read to give it to.
    uint32_t base = OKU_SOC_uartMainBase(kInstance);
    UARTIntEnable(base, UART_INT_RHR_CTI | UART_INT_LINE_STAT);
    feed("xy");
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(model().receiveLevel(), 1u);
    // Bits 0 and 2 are the receive and line-status enables set above. One character is still in
    // the FIFO, so a source left on would go on interrupting.
    EXPECT_EQ(model().ier() & 0x05, 0u);
}

// Every semaphore the pool still has, taken; `spare` of them given back.
std::vector<SemaphoreP_Handle> exhaustSemaphores(size_t spare)
{
    std::vector<SemaphoreP_Handle> taken;
    // Creates until the pool refuses, so the number taken adapts to whatever other code already
    // holds. The caller owns the returned handles and has to delete them.
    for (SemaphoreP_Handle s; (s = SemaphoreP_create(0, nullptr)) != nullptr;)
        taken.push_back(s);
    for (; spare > 0 && !taken.empty(); --spare) {
        (void)SemaphoreP_delete(taken.back());
        taken.pop_back();
    }
    return taken;
}

// A balance of routes set up and released: a failed open that undoes its work brings it back to 0.
int pathsHeld = 0;
int32_t countPath(const UART_HwAttrs*, bool set)
{
    pathsHeld += set ? 1 : -1;
    return 0;
}

TEST_F(UartInterrupts, AnOpenWhoseSemaphoreCannotBeCreatedUnwindsAndFails)
{
    UART_HwAttrs attrs = saved_;
    attrs.enableInterrupt = 1;
    attrs.configSocIntrPath = countPath;
    ASSERT_EQ(UART_socSetInitCfg(kInstance, &attrs), 0);
    for (size_t spare : {0u, 1u}) {   // "write" fails, then "read" after "write"
        pathsHeld = 0;
        const uint32_t hwis = gOsalHwiAllocCnt;
        std::vector<SemaphoreP_Handle> taken = exhaustSemaphores(spare);
        // Read after the pool has been drained, so the semaphores held by the test are in the
        // baseline. With one spare, an open that kept its first semaphore would show as one more.
        const uint32_t sems = gOsalSemAllocCnt;
        EXPECT_EQ(UART_open(kInstance, nullptr), nullptr) << spare;
        EXPECT_EQ(UartObjects[kInstance].isOpen, 0u) << spare;
        EXPECT_EQ(gOsalSemAllocCnt, sems) << spare;
        EXPECT_EQ(gOsalHwiAllocCnt, hwis) << spare;
        EXPECT_EQ(pathsHeld, 0) << spare;
        for (SemaphoreP_Handle s : taken)
            (void)SemaphoreP_delete(s);
        // With the pool refilled the same instance has to open, which shows that the failed
        // attempt did not leave it marked as in use.
        handle_ = UART_open(kInstance, nullptr);
        ASSERT_NE(handle_, nullptr) << spare;
        UART_close(handle_);
        handle_ = nullptr;
    }
}

TEST_F(UartInterrupts, AnOpenWhoseInterruptCannotBeRegisteredFails)
{
    UART_HwAttrs attrs = saved_;
    attrs.enableInterrupt = 1;
    attrs.eventId = 0x80000000u;   // a negative event number: the registration refuses it
    ASSERT_EQ(UART_socSetInitCfg(kInstance, &attrs), 0);
    EXPECT_EQ(UART_open(kInstance, nullptr), nullptr);
    EXPECT_EQ(UartObjects[kInstance].isOpen, 0u);
}


// Callbacks that start the next transfer of their direction from each completion, several in
// a row; a read callback may also cancel the read it started.
struct Relay {
    UART_Transaction* t[4] = {};
    // Starts at 1 because the test itself starts t[0]. For the same reason started[0] is preset to
    // 0, while -9 marks a transfer that no callback started.
    int next = 1;
    bool cancel = false;
    int32_t started[4] = {0, -9, -9, -9};
    std::vector<std::pair<UART_Transaction*, uint32_t>> reported;
} relay;

void relayRead(UART_Handle handle, UART_Transaction* t)
{
    relay.reported.push_back({t, t->count});
    if (relay.next < 4 && relay.t[relay.next] != nullptr) {
        // The index moves on before the read starts, because a read whose input is already there
        // completes inside the call and enters this callback again. With the old index the nested
        // call would start the same transaction twice.
        const int i = relay.next++;
        relay.started[i] = UART_read2_v1(handle, relay.t[i]);
        if (relay.cancel)
            UART_readCancel_v1(handle);
    }
}

void relayWrite(UART_Handle handle, UART_Transaction* t)
{
    relay.reported.push_back({t, t->count});
    // There is no null check as in the read relay, so a test using this callback has to fill all
    // four entries.
    if (relay.next < 4) {
        const int i = relay.next++;
        relay.started[i] = UART_write2_v1(handle, relay.t[i]);
    }
}

void callbackReads(UART_Params& p)
{
    p.readMode = UART_MODE_CALLBACK;
    p.readReturnMode = UART_RETURN_FULL;
    p.readCallback2 = relayRead;
}

TEST_F(UartInterrupts, ReadsStartedFromEachCallbackCompleteInOrderAtOnceOrFromTheHandler)
{
    for (bool inputFirst : {true, false}) {   // completions nested in the first read, or interrupts
        ASSERT_NE(openWith([](UART_Params& p) { callbackReads(p); }), nullptr);
        char b[4][2];
        UART_Transaction t[4];
        relay = Relay{};
        for (int i = 0; i < 4; ++i) {
            t[i] = UART_Transaction{b[i], 0, 2, 0xFF};
            relay.t[i] = &t[i];
        }
        // With all eight characters waiting, each read finds its two at once and its callback
        // starts the next, so the four completions nest inside the single call below. Otherwise
        // each pair is fed separately and completes from an interrupt.
        if (inputFirst)
            feed("abcdefgh");
        EXPECT_EQ(UART_read2_v1(handle_, &t[0]), 0);
        for (const char* pair : {"ab", "cd", "ef", "gh"})
            if (!inputFirst) {
                feed(pair);
                zel_korvo_knl_Task_sleep__E(1);
            }
        ASSERT_EQ(relay.reported.size(), 4u) << inputFirst;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(relay.reported[i], std::make_pair(&t[i], 2u)) << inputFirst << i;
            EXPECT_EQ(relay.started[i], 0) << inputFirst << i;
        }
        EXPECT_EQ(std::string(&b[0][0], 8), "abcdefgh") << inputFirst;
        EXPECT_EQ(model().ier() & 0x05, 0u) << inputFirst;   // nothing left running
        UART_close(handle_);
        handle_ = nullptr;
    }
}

TEST_F(UartInterrupts, WritesLongerThanTheFifoStartedFromEachCallbackGoOutInOrder)
{
    ASSERT_NE(openWith([](UART_Params& p) {
                  p.writeMode = UART_MODE_CALLBACK;
                  p.writeDataMode = UART_DATA_BINARY;
                  p.writeCallback2 = relayWrite;
              }),
              nullptr);
    // Lengths of 70 and 100 need a refill of the 64-byte FIFO, while 2 and 1 fit at once, so both
    // kinds of write are started from a callback.
    std::string text[4] = {std::string(70, 'a'), "bb", std::string(100, 'c'), "d"};
    UART_Transaction t[4];
    relay = Relay{};
    for (int i = 0; i < 4; ++i) {
        t[i] = UART_Transaction{text[i].data(), 0, static_cast<uint32_t>(text[i].size()), 0xFF};
        relay.t[i] = &t[i];
    }
    EXPECT_EQ(UART_write2_v1(handle_, &t[0]), 0);
    zel_korvo_knl_Task_sleep__E(10);
    ASSERT_EQ(relay.reported.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(relay.reported[i], std::make_pair(&t[i], static_cast<uint32_t>(text[i].size()))) << i;
        EXPECT_EQ(relay.started[i], 0) << i;
    }
    EXPECT_EQ(line(), text[0] + text[1] + text[2] + text[3]);
}

TEST_F(UartInterrupts, AReadStartedAndCancelledInACallbackIsReportedAtOnceWithNothingRunning)
{
    ASSERT_NE(openWith([](UART_Params& p) { callbackReads(p); }), nullptr);
    char b[3][4];
    UART_Transaction t[3];
    relay = Relay{};
    // Only three transactions are set, so the null fourth entry ends the chain.
    relay.cancel = true;
    for (int i = 0; i < 3; ++i) {
        t[i] = UART_Transaction{b[i], 0, 4, 0xFF};
        relay.t[i] = &t[i];
    }
    EXPECT_EQ(UART_read2_v1(handle_, &t[0]), 0);
    feed("abcd");
    zel_korvo_knl_Task_sleep__E(1);
    // t0's callback starts t1 and cancels it; the cancel's report starts t2 and cancels that.
    const std::vector<std::pair<UART_Transaction*, uint32_t>> expected = {{&t[0], 4}, {&t[1], 0}, {&t[2], 0}};
    EXPECT_EQ(relay.reported, expected);
    EXPECT_EQ(model().ier() & 0x05, 0u);
    feed("x");
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(relay.reported.size(), 3u);   // the late character found no read
    // Past the last entry, the callback only records: it neither starts another read nor cancels
    // one.
    relay.next = 4;
    char one[1];
    UART_Transaction next{one, 0, 1, 0xFF};
    // Fed before the read starts, so the read completes within the call and its report can be
    // checked without a sleep.
    feed("y");
    EXPECT_EQ(UART_read2_v1(handle_, &next), 0);
    EXPECT_EQ(relay.reported.back(), std::make_pair(&next, 1u));
}


// A close whose wait for the transmitter gives up while a write's bytes still wait in the FIFO
// leaves nothing of that write to the next open: its reads and writes run.
TEST_F(UartInterrupts, AnInstanceClosedWhileAWriteWaitsToDrainReadsAndWritesOnceReopened)
{
    // Both directions report to the same function, so the checks tell them apart by the
    // transaction pointer.
    auto callbacks = [](UART_Params& p) {
        p.writeMode = UART_MODE_CALLBACK;
        p.writeDataMode = UART_DATA_BINARY;
        p.writeCallback2 = record;
        p.readMode = UART_MODE_CALLBACK;
        p.readReturnMode = UART_RETURN_FULL;
        p.readCallback2 = record;
    };
    ASSERT_NE(openWith(callbacks), nullptr);
    model().setTransmitStalled(true);
    char first[] = "0123";
    UART_Transaction t1{first, 0, 4, 0xFF};
    EXPECT_EQ(UART_write2_v1(handle_, &t1), 0);
    UART_close(handle_);
    handle_ = nullptr;
    model().setTransmitStalled(false);
    (void)line();
    // The write abandoned by the close is not reported, not even after its bytes have drained. The
    // counter is not reset, so the read below is completion 1 and the write completion 2.
    EXPECT_EQ(completion.calls, 0);

    ASSERT_NE(openWith(callbacks), nullptr);
    char in[2];
    UART_Transaction r{in, 0, 2, 0xFF};
    EXPECT_EQ(UART_read2_v1(handle_, &r), 0);
    feed("xy");
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.transaction, &r);
    char second[] = "ab";
    UART_Transaction t2{second, 0, 2, 0xFF};
    EXPECT_EQ(UART_write2_v1(handle_, &t2), 0);
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(completion.calls, 2);
    EXPECT_EQ(completion.transaction, &t2);
    EXPECT_EQ(line(), "ab");
}

}  // namespace

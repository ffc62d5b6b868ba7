// Fuzz target: the device-management controller's answers as the client parses them.
//
// The input is a script of steps. Each step makes one call of the client (a power, clock or
// resource-management request, the clock-rate library, or a raw transport request of any
// record sizes on either context), in the runner task or in a second requester so that two
// requests can be in flight at once, under the secure proxy's fault switches the step sets, and
// scripts the controller: for each request that reaches it, which answers it queues on the
// host's response thread, what they hold (as given, or with the request's type, host and
// sequence number; short, or longer than a window) and when they come (at once or later). A
// step may also leave a stale answer waiting before its request goes out. The layout is in
// tests/fuzz/README.md.
//
// After the script the client must still work: with the faults cleared, the late answers
// cancelled and the response threads drained, one request on each context against a
// controller that answers properly must succeed. A client left wedged is a finding.
//
// Built twice, with the client in polled mode and in interrupt mode (PAVCLIENT_FUZZ_INTERRUPT).
#include <algorithm>
#include <cstring>
#include <vector>

#include "drv/pavclient/src/PavclientPm.h"
#include "drv/pavclient/src/PavclientPriv.h"
#include "drv/pavclient/src/PavclientRm.h"
#include "drv/pm/wolq/PmlibClkRate.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "osal/HwiP.h"
#include "tests/fuzz/FuzzTarget.h"
#include "vsoc/probe/Control.h"

namespace {

using vornet_fuzz::Input;
using vsoc::SecureProxyHost;

constexpr bool kInterruptMode = PAVCLIENT_FUZZ_INTERRUPT != 0;
// A bounded request's time-out: status reads in polled mode, kernel ticks in interrupt mode.
constexpr uint32_t kTimeout = kInterruptMode ? 2 : 64;
// A late answer comes this many units after its request, up to 63: in polled mode a unit is
// two bus accesses, in interrupt mode 63 units outlast the wait.
constexpr vsoc::Nanos kDelayUnit = kInterruptMode ? 50'000 : 40;
constexpr size_t kMaxAnswerBytes = 160;   // up to three parts of a 60-byte window
constexpr uint32_t kSecureHeaderBytes = sizeof(zelpav_sec_header);
constexpr uint64_t kRateUnit = 1'000'003;   // clock rates from the input: a byte of these, in Hz

vsoc::SecureProxy& proxy() { return vsoc::probe::secureProxy(); }

const SecureProxyHost& nonSecureHost() { return vsoc::kThisCoreHosts[0]; }
const SecureProxyHost& secureHost() { return vsoc::kThisCoreHosts[1]; }

const SecureProxyHost* hostSendingOn(unsigned txThread)
{
    for (const SecureProxyHost& h : vsoc::kThisCoreHosts) {
        if (h.txThread == txThread)
            return &h;
    }
    return nullptr;
}

// An answer on its way to a response thread: queued when its event runs.
struct Answer {
    Answer() { event.bind([](void* self) { static_cast<Answer*>(self)->post(); }, this); }
    void post()
    {
        (void)proxy().post(host->rxThread, std::span<const uint8_t>(bytes, size));
        host = nullptr;
    }

    const SecureProxyHost* host = nullptr;   // null while the record is free
    uint8_t bytes[kMaxAnswerBytes + kSecureHeaderBytes];
    size_t size = 0;
    vsoc::Event event;
};

// The controller as the script makes it: it receives every request from the secure proxy in
// place of the SoC's controller model and answers as the input says; without a script (or
// once the input is used up) it answers as a sound controller would: with the request's
// header and the acknowledge flag, when the request asks for an answer.
class ScriptedController {
public:
    void setScript(Input* script) { script_ = script; }
    // Set for calls that wait for their answers without limit: their answers always carry
    // their request's number and one always comes, so the call ends.
    void setMustAnswer(bool mustAnswer) { mustAnswer_ = mustAnswer; }

    void receive(unsigned txThread, std::span<const uint8_t> message)
    {
        const SecureProxyHost* host = hostSendingOn(txThread);
        if (host == nullptr)
            return;
        zelpav_header request{};
        uint32_t at = host->secure ? kSecureHeaderBytes : 0;
        if (message.size() >= at + sizeof request)
            std::memcpy(&request, message.data() + at, sizeof request);
        if (!scripted()) {
            if ((request.flags & ZELPAV_FLAG_REQ_ANSWER_MASK) != 0)
                answerSoundly(*host, request);
            return;
        }
        unsigned count = script_->byte() % 4;
        for (unsigned i = 0; i < count; ++i)
            answerAsScripted(*host, &request);
        if (count == 0 && mustAnswer_)
            answerSoundly(*host, request);
    }

    // A stale answer of the script's, waiting before the next request goes out.
    void leaveStaleAnswer(const SecureProxyHost& host)
    {
        if (scripted())
            answerAsScripted(host, nullptr);
    }

    // Late answers not yet queued never come.
    void cancelLateAnswers()
    {
        for (Answer& a : answers_) {
            vsoc::Soc::get().sched.cancel(a.event);
            a.host = nullptr;
        }
    }

private:
    bool scripted() const { return script_ != nullptr && !script_->empty(); }

    Answer& freeAnswer()
    {
        for (Answer& a : answers_) {
            if (a.host == nullptr)
                return a;
        }
        // All taken by late answers: the first record's answer is queued now to make room.
        answers_[0].post();
        vsoc::Soc::get().sched.cancel(answers_[0].event);
        return answers_[0];
    }

    void answerSoundly(const SecureProxyHost& host, const zelpav_header& request)
    {
        Answer& a = freeAnswer();
        a.host = &host;
        a.size = (host.secure ? kSecureHeaderBytes : 0) + sizeof(zelpav_header);
        std::memset(a.bytes, 0, a.size);
        zelpav_header hdr{request.type, host.hostId, request.seq, ZELPAV_FLAG_RESP_ACK};
        std::memcpy(a.bytes + a.size - sizeof hdr, &hdr, sizeof hdr);
        a.post();
    }

    // Control byte: bit 0 keeps the script's header bytes as given, bits 7..2 the delay in
    // units. Then the length (secure header included) and the bytes.
    void answerAsScripted(const SecureProxyHost& host, const zelpav_header* request)
    {
        Answer& a = freeAnswer();
        uint8_t control = script_->byte();
        a.host = &host;
        a.size = script_->byte();
        if (a.size > kMaxAnswerBytes)
            a.size = kMaxAnswerBytes;
        script_->copy(a.bytes, a.size);
        bool asGiven = (control & 1) != 0 && !mustAnswer_;
        if (request != nullptr && !asGiven)
            numberAs(a, *request);
        vsoc::Nanos delay = (control >> 2) * kDelayUnit;
        if (delay == 0)
            a.post();
        else
            vsoc::Soc::get().sched.scheduleAfter(a.event, delay);
    }

    // Type, host and number of the request; the flags and the rest stay as scripted.
    static void numberAs(Answer& a, const zelpav_header& request)
    {
        size_t at = a.host->secure ? kSecureHeaderBytes : 0;
        size_t numbered = at + offsetof(zelpav_header, flags);
        if (a.size < numbered) {
            std::memset(a.bytes + a.size, 0, numbered - a.size);
            a.size = numbered;
        }
        zelpav_header hdr{request.type, a.host->hostId, request.seq, 0};
        std::memcpy(a.bytes + at, &hdr, offsetof(zelpav_header, flags));
    }

    Input* script_ = nullptr;
    bool mustAnswer_ = false;
    Answer answers_[16];
};

ScriptedController controller;

// One call of the client. Ids and values come from the input; what the call returns does not
// matter, only that the client survives it.
struct Call {
    bool unbounded;   // the call waits for its answers without limit
    void (*make)(Input& in);
};

// A resource-management request with a zero record: the answer is what is fuzzed.
template <class Req, class Resp>
void callRm(int32_t (*fn)(Req*, Resp*, uint32_t))
{
    Req req{};
    Resp resp{};
    (void)fn(&req, &resp, kTimeout);
}

template <class Req>
void callRm(int32_t (*fn)(Req*, uint32_t))
{
    Req req{};
    (void)fn(&req, kTimeout);
}

template <auto Fn>
void rm(Input&)
{
    callRm(Fn);
}

// A request through the transport itself, with record sizes from the input; the records are
// exactly as large as the sizes say, so that a read or write past them is caught.
void rawRequest(Input& in, uint16_t type)
{
    uint32_t reqBytes = in.byte(), respBytes = in.byte(), flags = in.byte();
    std::vector<uint8_t> record(std::max<size_t>(reqBytes, sizeof(zelpav_header)));
    std::vector<uint8_t> response(respBytes);
    Pavclient_ReqPrm_t req{type, flags, record.data(), reqBytes, kTimeout};
    Pavclient_RespPrm_t resp{0, response.empty() ? nullptr : response.data(), respBytes};
    (void)Pavclient_service(&req, &resp);
}

const Call kCalls[] = {
    {false, [](Input& in) {
         (void)Pavclient_pmModuleClkRequest(in.byte(), in.byte(), in.byte(), 0, kTimeout);
     }},
    {false, [](Input& in) {
         uint32_t state;
         (void)Pavclient_pmModuleGetClkStatus(in.byte(), in.byte(), &state, kTimeout);
     }},
    {false, [](Input& in) {
         (void)Pavclient_pmSetModuleClkParent(in.byte(), in.byte(), in.byte(), kTimeout);
     }},
    {false, [](Input& in) {
         uint32_t parent;
         (void)Pavclient_pmGetModuleClkParent(in.byte(), in.byte(), &parent, kTimeout);
     }},
    {false, [](Input& in) {
         uint32_t count;
         (void)Pavclient_pmGetModuleClkNumParent(in.byte(), in.byte(), &count, kTimeout);
     }},
    {false, [](Input& in) {
         (void)Pavclient_pmSetModuleClkFreq(in.byte(), in.byte(), in.byte() * kRateUnit, 0,
                                            kTimeout);
     }},
    {false, [](Input& in) {
         uint64_t granted;
         (void)Pavclient_pmQueryModuleClkFreq(in.byte(), in.byte(), in.byte() * kRateUnit, &granted,
                                              kTimeout);
     }},
    {false, [](Input& in) {
         uint64_t hz;
         (void)Pavclient_pmGetModuleClkFreq(in.byte(), in.byte(), &hz, kTimeout);
     }},
    {false, [](Input& in) {
         (void)Pavclient_pmSetModuleState(in.byte(), in.byte(), ZELPAV_FLAG_REQ_ACK_WHEN_DONE,
                                          kTimeout);
     }},
    {false, [](Input& in) { (void)Pavclient_pmSetModuleState(in.byte(), in.byte(), 0, kTimeout); }},
    {false, [](Input& in) {
         uint32_t state, resets, losses;
         (void)Pavclient_pmGetModuleState(in.byte(), &state, &resets, &losses, kTimeout);
     }},
    {false, [](Input& in) { (void)Pavclient_pmSetModuleRst(in.byte(), in.byte(), kTimeout); }},
    {false, rm<Pavclient_rmIrqSet>},
    {false, rm<Pavclient_rmIrqRelease>},
    {false, rm<Pavclient_rmRingCfg>},
    {false, rm<Pavclient_rmFennpTxChCfg>},
    {false, rm<Pavclient_rmFennpRxChCfg>},
    {false, rm<Pavclient_rmFennpFlowCfg>},
    {false, rm<Pavclient_rmFennpFlowSizeThreshCfg>},
    {false, rm<Pavclient_rmNuviPair>},
    {false, rm<Pavclient_rmNuviUnpair>},
    {false, rm<Pavclient_rmNuviRead>},
    {false, rm<Pavclient_rmNuviWrite>},
    {false, rm<Pavclient_rmSetProxyCfg>},
    {false, rm<Pavclient_rmGetResourceRange>},
    {false, [](Input& in) { rawRequest(in, 0x0FF0); }},
    {false, [](Input& in) { rawRequest(in, ZELPAV_MSG_SECURE_FIRST + in.byte() % 5); }},
    {true, [](Input& in) {
         uint64_t hz;
         (void)PMLIBClkRateGet(in.byte(), in.byte(), &hz);
     }},
    {true, [](Input& in) { (void)PMLIBClkRateSet(in.byte(), in.byte(), in.byte() * kRateUnit); }},
};
constexpr size_t kCallCount = sizeof kCalls / sizeof kCalls[0];

// A second requester, above the runner's priority: a step can hand it its call, which then
// waits for its answers (interrupt mode) while the runner goes on with the next steps, so
// that two requests are in flight at once.
struct SecondRequester {
    zel_korvo_knl_Task_Handle task = nullptr;
    const Call* call = nullptr;
    Input* in = nullptr;
    bool busy = false;

    static void loop(qel_UArg, qel_UArg);
    bool take(const Call& c, Input& input)
    {
        if (busy || c.unbounded)
            return false;
        call = &c;
        in = &input;
        busy = true;
        korvo_testing::ready(task);   // it runs at once, until it waits or is done
        return true;
    }
    void waitUntilDone() const
    {
        while (busy)
            zel_korvo_knl_Task_sleep__E(1);
    }
};
SecondRequester second;

void SecondRequester::loop(qel_UArg, qel_UArg)
{
    for (;;) {
        korvo_testing::block_self();
        second.call->make(*second.in);
        second.busy = false;
    }
}

// Fault byte: bit 0 transmit threads in error, bit 1 response threads in error, bit 2 no free
// transmit slot (bounded calls only, as the unbounded ones would wait for one for ever),
// bit 3 a stale answer waits first, on the secure context when bit 4 is set; bit 5 the call
// goes to the second requester (a bounded call, when that one is free).
void setFaults(uint8_t faults, const Call& call)
{
    for (const SecureProxyHost& h : vsoc::kThisCoreHosts) {
        proxy().setThreadError(h.txThread, (faults & 1) != 0);
        proxy().setThreadError(h.rxThread, (faults & 2) != 0);
        bool noSlot = (faults & 4) != 0 && !call.unbounded;
        proxy().setTransmitSlots(h.txThread, noSlot ? 0 : vsoc::SecureProxy::kTransmitSlots);
    }
    if ((faults & 8) != 0)
        controller.leaveStaleAnswer((faults & 16) != 0 ? secureHost() : nonSecureHost());
}

void runStep(Input& in)
{
    const Call& call = kCalls[in.byte() % kCallCount];
    uint8_t faults = in.byte();
    setFaults(faults, call);
    controller.setMustAnswer(call.unbounded);
    if ((faults & 32) == 0 || !second.take(call, in))
        call.make(in);
}

void clearFaults()
{
    for (const SecureProxyHost& h : vsoc::kThisCoreHosts) {
        proxy().setThreadError(h.txThread, false);
        proxy().setThreadError(h.rxThread, false);
        proxy().setTransmitSlots(h.txThread, vsoc::SecureProxy::kTransmitSlots);
    }
}

// Consumes every answer still waiting, as a reader of the response windows does.
void drainResponseThreads()
{
    if (gPavclient_maxMsgSizeBytes == 0)
        return;   // no window size read yet: the client's first request flushes
    uintptr_t key = HwiP_disable();
    for (const SecureProxyHost& h : vsoc::kThisCoreHosts) {
        uint32_t lastWord = OKU_secProxyGetDataAddr(&gPavclient_secProxyCfg, h.rxThread, 0) +
                            gPavclient_maxMsgSizeBytes - sizeof(uint32_t);
        while (proxy().waiting(h.rxThread) != 0)
            (void)OKU_secProxyReadData(lastWord);
    }
    HwiP_restore(key);
}

void checkClientStillWorks()
{
    controller.setScript(nullptr);
    controller.setMustAnswer(false);
    uint32_t state, resets, losses;
    if (Pavclient_pmGetModuleState(1, &state, &resets, &losses, kTimeout) != PAVCLIENT_SOK)
        vornet_fuzz::fail("the client no longer completes a request on the non-secure context");
    uint8_t record[sizeof(zelpav_header)];
    Pavclient_ReqPrm_t req{ZELPAV_MSG_SECURE_FIRST, ZELPAV_FLAG_REQ_ACK_WHEN_DONE, record, 0,
                           kTimeout};
    Pavclient_RespPrm_t resp{0, nullptr, 0};
    if (Pavclient_service(&req, &resp) != PAVCLIENT_SOK || (resp.flags & ZELPAV_FLAG_RESP_ACK) == 0)
        vornet_fuzz::fail("the client no longer completes a request on the secure context");
}

// Every input starts from the same numbers: the next request takes 1, and no failed wait is
// outstanding (the inputs before cancelled every answer still to come).
void startFromTheSameNumbers()
{
    gPavclientHandle.currSeqId = 1;
    for (int32_t& status : gPavclientHandle.semStatus)
        status = 0;
}

}  // namespace

void vornet_fuzz::startUp()
{
    proxy().setReceiver([](unsigned thread, std::span<const uint8_t> message) {
        controller.receive(thread, message);
    });
    Pavclient_ConfigPrms_t cfg{
        kInterruptMode ? PAVCLIENT_OPMODE_INTERRUPT : PAVCLIENT_OPMODE_POLLED, nullptr, 0};
    if (Pavclient_init(&cfg) != PAVCLIENT_SOK)
        vornet_fuzz::fail("the client does not initialise");
    constexpr int kSecondRequesterPriority = korvo_testing::kRunnerPriority + 1;
    second.task = korvo_testing::start_task(kSecondRequesterPriority, SecondRequester::loop);
}

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    constexpr int kMaxSteps = 32;
    startFromTheSameNumbers();
    Input in(bytes);
    controller.setScript(&in);
    for (int step = 0; step < kMaxSteps && !in.empty(); ++step)
        runStep(in);
    second.waitUntilDone();
    controller.cancelLateAnswers();
    clearFaults();
    drainResponseThreads();
    checkClientStillWorks();
}

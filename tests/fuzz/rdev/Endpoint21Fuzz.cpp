// Fuzz target: requests of other cores to endpoint 21 ("rpmsg_chrdev", the remote services),
// through the inter-core transport into the framework's task (`apps/app_vornet_server/
// remote_srv/AppRemoteService`: its header and parameter-size checks, the lookup by name, the
// no-reply flag) and the two services behind it, "com.zel.maelo_stats" (`AppMaeloStats`, with
// the whole switch opened by the manager, as for endpoint 26: SwitchCores.h) and
// "com.zel.perf_stats" (`AppPerfStats`, the kernel's load figures), started as the inter-core
// start-up monitor starts them.
//
// The target requests from endpoint 610 on core 4, 611 on core 1, 612 on the host-OS core (0)
// and 613 on core 4.
//
// Input: up to 16 steps (SwitchCores.h: control byte, length, request). Control: bits 1..0 the
// requester; bits 3..2 the service name (bytes 0 to 63): 1 "com.zel.maelo_stats", 2
// "com.zel.perf_stats", else as given; bit 4 prm_size (bytes 72 to 75) set to the bytes after
// the header; bits 7..5 ticks to wait after it. Each reply must answer a request of its requester that is to
// be answered, with its length and name; an input ends once all are answered (or 100 ticks).
//
// Between inputs: the services' figures and a reset carry over.
#include <algorithm>
#include <cstring>
#include <deque>

#include "apps/app_vornet_server/AnvlApp.h"
#include "apps/app_vornet_server/remote_srv/AppMaeloStats.h"
#include "apps/app_vornet_server/remote_srv/AppPerfStats.h"
#include "apps/app_vornet_server/remote_srv/AppRemoteService.h"
#include "tests/fuzz/rdev/SwitchCores.h"

namespace {

using rdev_testing::Bytes;
using rdev_testing::cores;
using Header = app_remote_service_msg_header_t;

constexpr uint32_t kFirstEp = 610;
constexpr int kNameShift = 2;
constexpr uint8_t kNameMask = 0x3, kPrmSize = 0x10;
constexpr int kWaitShift = 5;
constexpr uint8_t kWaitMask = 0x7;
constexpr uint32_t kAnswerTicks = 100;
constexpr const char* kNames[] = {nullptr, "com.zel.maelo_stats", "com.zel.perf_stats", nullptr};

vsoc::AppCoreModel& coreOf(int requester)
{
    switch (requester) {
    case 1: return *cores().mcu1_0;
    case 2: return *cores().hostOs;
    default: return *cores().mcu2_1;
    }
}

void startOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    rdev_fuzz::startCores();
    app_remote_service_init_prms_t prm;
    appRemoteServiceInitSetDefault(&prm);
    if (appRemoteServiceInit(&prm) != 0 || appPerfStatsInit() != 0 || appPerfStatsRemoteServiceInit() != 0 ||
        AnvlApp_init(ANVL_9G) != 0 || appMaeloStatsInit(ANVL_9G) != 0 || appMaeloStatsRemoteServiceInit() != 0)
        vornet_fuzz::fail("the remote services do not start");
}

std::deque<Bytes> pending[4];   // each requester's requests that are to be answered

// Takes the replies; each must answer one of its requester's pending requests, with its length
// and name.
void readReplies()
{
    for (vsoc::AppCoreModel* core : {cores().mcu2_1.get(), cores().mcu1_0.get(), cores().hostOs.get()}) {
        auto& got = core->received();
        for (auto it = got.begin(); it != got.end();) {
            if (it->src != APP_REMOTE_SERVICE_RX_ENDPT) {
                ++it;
                continue;
            }
            const uint32_t r = it->dst - kFirstEp;
            if (r >= 4 || &coreOf(static_cast<int>(r)) != core)
                vornet_fuzz::fail("a reply to an endpoint that asked nothing");
            auto& q = pending[r];
            const auto answered = std::find_if(q.begin(), q.end(), [&](const Bytes& req) {
                return req.size() == it->data.size() &&
                       std::memcmp(req.data(), it->data.data(), APP_REMOTE_SERVICE_NAME_MAX) == 0;
            });
            if (answered == q.end())
                vornet_fuzz::fail("a reply that answers no request of its requester");
            q.erase(q.begin(), answered + 1);   // the ones before it had their replies dropped
            it = got.erase(it);
        }
    }
}

bool allAnswered()
{
    readReplies();
    return std::all_of(std::begin(pending), std::end(pending), [](const auto& q) { return q.empty(); });
}

}  // namespace

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    startOnce();
    rdev_fuzz::forEachStep(bytes, [&](uint8_t control, Bytes& msg) {
        const int requester = control & 3;
        const char* name = kNames[(control >> kNameShift) & kNameMask];
        if (name != nullptr && msg.size() >= sizeof(Header)) {
            std::memset(msg.data(), 0, APP_REMOTE_SERVICE_NAME_MAX);
            std::memcpy(msg.data(), name, std::strlen(name));
        }
        if ((control & kPrmSize) && msg.size() >= sizeof(Header)) {
            const uint32_t prmSize = static_cast<uint32_t>(msg.size() - sizeof(Header));
            std::memcpy(msg.data() + offsetof(Header, prm_size), &prmSize, 4);
        }
        Header h{};
        if (msg.size() >= sizeof h)
            std::memcpy(&h, msg.data(), sizeof h);
        if (coreOf(requester).core().send(kFirstEp + static_cast<uint32_t>(requester), APP_REMOTE_SERVICE_RX_ENDPT,
                                          msg.data(), msg.size()) &&
            msg.size() >= sizeof h && !(h.flags & APP_REMOTE_SERVICE_FLAG_NO_REPLY))
            pending[requester].push_back(msg);
        zel_korvo_knl_Task_sleep__E(1u + ((control >> kWaitShift) & kWaitMask));
        readReplies();
    });
    // Replies the framework could not send are counted, not waited for.
    (void)rdev_testing::waitFor(allAnswered, kAnswerTicks);
    for (auto& q : pending)
        q.clear();
}

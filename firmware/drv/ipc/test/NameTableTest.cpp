// The name service's table, which never gives an entry back: filled here, in a binary of its
// own, so the transport tests keep the room they record names in whatever order they run.
#include <gtest/gtest.h>

#include <string>

#include "TransportFixture.h"
#include "korvo/testing/TraceCapture.h"

namespace ipc_testing {
namespace {

// The name table holds ten announcements, and the eleventh is refused.
TEST(TransportTest, TheEleventhAnnouncementIsNotRecorded)
{
    vsoc::RemoteCore& peer = transport().mcu2_1->core();
    uint32_t proc, endPt;
    for (int i = 0; module.nameEntryCnt < RPMESSAGE_MAX_NAMES; ++i) {
        uint16_t before = module.nameEntryCnt;
        ASSERT_TRUE(peer.announce("zel.fill." + std::to_string(i), 60 + i));
        ASSERT_TRUE(waitFor([&] { return module.nameEntryCnt > before; }));
    }
    korvo_testing::TraceCapture trace;
    ASSERT_TRUE(peer.announce("zel.eleventh", 99));
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_NE(trace.text().find("RPMessage_processAnnounceMsg : all remote core done\n"), std::string::npos);
    EXPECT_EQ(module.nameEntryCnt, RPMESSAGE_MAX_NAMES);
    EXPECT_EQ(RPMessage_getRemoteEndPt(4, "zel.eleventh", &proc, &endPt, 5), IPC_ETIMEOUT);

    // A name its processor announces again replaces the endpoint, full table or not, and takes
    // no entry; the same name from another processor is a new one, and is refused.
    ASSERT_TRUE(peer.announce("zel.fill.0", 98));
    ASSERT_TRUE(transport().mcu1_0->core().announce("zel.fill.0", 97));
    zel_korvo_knl_Task_sleep__E(1);
    EXPECT_EQ(module.nameEntryCnt, RPMESSAGE_MAX_NAMES);
    EXPECT_EQ(RPMessage_getRemoteEndPt(RPMESSAGE_ANY, "zel.fill.0", &proc, &endPt, 0), 0);
    EXPECT_EQ(proc, 4u);
    EXPECT_EQ(endPt, 98u);
    EXPECT_EQ(RPMessage_getRemoteEndPt(1, "zel.fill.0", &proc, &endPt, 5), IPC_ETIMEOUT);
}

}  // namespace
}  // namespace ipc_testing

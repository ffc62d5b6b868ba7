// The processor table and mailbox assignment, the interrupt numbers of mailbox users, and
// registration against the SoC's controller, interrupt manager and mailbox models: a word
// another core writes reaches the registered callback through the routed interrupt, one word
// per handler run, and a route that keeps failing is given up after ten attempts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drv/ipc/Ipc.h"
#include "drv/ipc/soc/IpcSocMap.h"
#include "drv/ipc/src/Mailbox.h"
#include "drv/pavclient/src/Pavclient.h"
#include "drv/pavclient/src/PavclientRmMsg.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TraceCapture.h"
#include "oku/src/OkuSocMap.h"
#include "vsoc/probe/Control.h"

namespace {

korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

vsoc::DeviceManager& controller() { return vsoc::probe::deviceManager(); }
vsoc::Mailbox& mailbox() { return vsoc::probe::mailbox(); }

// The range of interrupt lines the controller holds for this core.
void setCoreRange(uint16_t start, uint16_t count)
{
    controller().setResourceRange(OKU_SOC_THIS_CORE_IRQ_TYPE, OKU_SOC_THIS_CORE_IRQ_SUBTYPE, OKU_SOC_THIS_CORE_HOST,
                                  {start, count});
}

constexpr uint32_t kRemotes[] = {0, 1, 2, 4, 5, 6, 7, 8, 9};

std::vector<uint32_t> words;
void record(uint32_t* word, uint32_t arg) { words.push_back(*word + arg); }

class IpcMailboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Ipc_mpSetConfig(3, 9, kRemotes), 0);
        ASSERT_EQ(Ipc_init(nullptr), 0);
        std::memset(g_ipc_mBoxData, 0, sizeof g_ipc_mBoxData);
        g_ipc_mBoxCnt = 0;
        Ipc_resetIntNumRange();
        controller().clearFaults();
        controller().clearLog();
        mailbox().clear();
        words.clear();
    }
    void TearDown() override
    {
        controller().clearFaults();
        mailbox().resetFaults();
        mailbox().clear();
    }
    static std::size_t requestsOf(uint16_t type)
    {
        std::size_t n = 0;
        for (const auto& r : controller().log()) n += r.type == type;
        return n;
    }
};

TEST_F(IpcMailboxTest, ProcessorTableAndConfigurationAnswerByIdAndIndex)
{
    EXPECT_EQ(Ipc_mpGetSelfId(), 3u);
    EXPECT_STREQ(Ipc_mpGetSelfName(), "mcu2_0");
    EXPECT_EQ(Ipc_mpGetNumProcessors(), 9u);
    EXPECT_EQ(Ipc_mpGetRemoteProcId(3), 4u);
    EXPECT_EQ(Ipc_mpGetRemoteProcId(9), IPC_MP_INVALID_ID);
    EXPECT_STREQ(Ipc_mpGetName(3), "mcu2_0");   // not a remote, but the own core
    EXPECT_STREQ(Ipc_mpGetName(9), "KEST_1");
    EXPECT_EQ(Ipc_mpGetName(10), nullptr);       // not configured
    EXPECT_STREQ(Ipc_getCoreName(10), "mpu1_1");
    EXPECT_EQ(Ipc_getCoreName(11), nullptr);
    EXPECT_EQ(Ipc_mpSetConfig(11, 0, kRemotes), IPC_EINVALID_PARAMS);
    EXPECT_EQ(Ipc_mpSetConfig(3, 12, kRemotes), IPC_EINVALID_PARAMS);
}

TEST_F(IpcMailboxTest, MailboxAssignmentRowOfThisCoreAndItsMirror)
{
    const struct {
        uint32_t self, remote;
        uint32_t rx[3];
        uint32_t tx[2];
    } cases[] = {
        {3, 0, {1, 1, 1}, {1, 0}},  {3, 1, {5, 0, 2}, {7, 0}}, {3, 2, {5, 0, 3}, {7, 8}},
        {3, 4, {1, 1, 4}, {1, 5}},  {3, 9, {5, 1, 6}, {9, 0}}, {3, 10, {1, 1, 7}, {1, 6}},
        {4, 3, {1, 0, 5}, {1, 4}},  {3, 3, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        uint32_t cl, us, fi;
        ASSERT_EQ(Ipc_getMailboxInfoRx(c.self, c.remote, &cl, &us, &fi), 0);
        EXPECT_EQ((std::vector<uint32_t>{cl, us, fi}), (std::vector<uint32_t>{c.rx[0], c.rx[1], c.rx[2]}))
            << c.self << "->" << c.remote;
        ASSERT_EQ(Ipc_getMailboxInfoTx(c.self, c.remote, &cl, &us, &fi), 0);
        EXPECT_EQ((std::vector<uint32_t>{cl, fi}), (std::vector<uint32_t>{c.tx[0], c.tx[1]}));
    }
    uint32_t cl, us, fi;
    EXPECT_EQ(Ipc_getMailboxInfoRx(3, 11, &cl, &us, &fi), IPC_EFAIL);
    EXPECT_EQ(Ipc_getMailboxBaseAddr(1), 0x31F81000u);
    EXPECT_EQ(Ipc_getMailboxBaseAddr(11), 0u);
    EXPECT_EQ(Ipc_getHembo512MailboxInputIntr(5, 1), 436u - 20u + 1u);
}

TEST_F(IpcMailboxTest, InterruptNumbersComeFromTheTopOfTheCoresRange)
{
    const struct {
        uint16_t start, count;
        uint32_t first;
    } cases[] = {{40, 3, 40}, {40, 4, 40}, {40, 8, 43}};
    for (const auto& c : cases) {
        Ipc_resetIntNumRange();
        setCoreRange(c.start, c.count);
        for (uint32_t k = 0; k < 3; ++k) {
            Ipc_MbConfig cfg{};
            Ipc_setCoreEventId(3, &cfg, k);
            EXPECT_EQ(cfg.eventId, c.first + k) << c.count;
            EXPECT_EQ(cfg.priority, 1u);
        }
    }
    setCoreRange(OKU_SOC_MAILBOX_IRQ_RANGE_START, OKU_SOC_MAILBOX_IRQ_RANGE_NUM);
}

TEST_F(IpcMailboxTest, SendingWritesTheRemotesFifoOrFailsWhenItStaysFull)
{
    uint32_t word = 0;
    EXPECT_EQ(Ipc_mailboxSend(3, 0, 7, 100), 0);
    EXPECT_EQ(mailbox().count(1, 0), 1u);
    ASSERT_TRUE(mailbox().pop(1, 0, word));
    EXPECT_EQ(word, 7u);
    EXPECT_EQ(Ipc_mailboxSend(3, 3, 7, 100), 0);   // self: nothing to write
    mailbox().setStuckFull(true);
    EXPECT_EQ(Ipc_mailboxSend(3, 4, 1, 100), IPC_EFAIL);
    EXPECT_EQ(mailbox().count(1, 5), 0u);
}

// A route refused `refusals` times: registered (and the word delivered) when one of the ten
// attempts succeeds. The run that gives up goes first: it connects no handler.
TEST_F(IpcMailboxTest, RouteRequestIsRepeatedUpToTenTimes)
{
    const struct {
        unsigned refusals;
        int32_t status;
        std::size_t words;
    } cases[] = {{10, IPC_EFAIL, 0}, {9, IPC_SOK, 2}};
    for (const auto& c : cases) {
        SetUp();
        korvo_testing::TraceCapture trace;
        controller().setFault(ZELPAV_MSG_RM_IRQ_SET, {.kind = vsoc::DeviceManager::Fault::Kind::NoAck, .times = c.refusals});
        EXPECT_EQ(Ipc_mailboxRegister(3, 1, record, 100), c.status) << c.refusals;
        EXPECT_EQ(requestsOf(ZELPAV_MSG_RM_IRQ_SET), 10u);
        EXPECT_NE(trace.text().find("Failed to register irq through pavclient..."), std::string::npos);
        EXPECT_EQ(g_ipc_mBoxCnt, 1u);
        // Two words from processor 1: each handler run takes one, and the line is raised
        // again while a word remains.
        ASSERT_TRUE(mailbox().push(5, 2, 1));
        ASSERT_TRUE(mailbox().push(5, 2, 2));
        zel_korvo_knl_Task_sleep__E(1);
        EXPECT_EQ(words.size(), c.words);
        if (c.words) {
            EXPECT_EQ(words, (std::vector<uint32_t>{101, 102}));
            EXPECT_EQ(g_ipc_mBoxData[0].intCnt, 2u);
        }
        mailbox().clear();
    }
}

TEST_F(IpcMailboxTest, SecondRemoteOnTheSameUserSharesItsRecordAndRoute)
{
    ASSERT_EQ(Ipc_mailboxRegister(3, 5, record, 0), 0);
    std::size_t routes = requestsOf(ZELPAV_MSG_RM_IRQ_SET);
    ASSERT_EQ(Ipc_mailboxRegister(3, 6, record, 0), 0);
    EXPECT_EQ(requestsOf(ZELPAV_MSG_RM_IRQ_SET), routes);
    EXPECT_EQ(g_ipc_mBoxCnt, 1u);
    EXPECT_EQ(g_ipc_mBoxData[0].fifoCnt, 2u);
    EXPECT_EQ(gIpcRProcIdToMBoxDataMap[6], &g_ipc_mBoxData[0]);
    EXPECT_EQ(Ipc_mailboxRegister(3, 3, record, 0), IPC_EFAIL);   // no mailbox to itself
}

}  // namespace

// Words between processors through the hardware mailboxes. Receiving: one record per mailbox
// interrupt user in use, each with the FIFOs registered on it; the user's interrupt is routed
// to this core by the device-management controller and its handler pops one word per FIFO
// per run and hands it to the FIFO's callback. Sending: one word into the remote's FIFO.
#include <string.h>

#include "drv/ipc/Ipc.h"
#include "drv/ipc/soc/IpcSocMap.h"
#include "drv/ipc/src/Mailbox.h"
#include "drv/pavclient/src/PavclientRm.h"
#include "oku/src/OkuSocMap.h"

// Keeps one record per mailbox interrupt user and routes words through it. Ipc_mailboxRegister
// looks up the receive mailbox of a remote, finds or starts the record for that cluster and user,
// then adds the FIFO and its callback. The interrupt handler gets the record's address as its
// argument and walks that FIFO table. Ipc_mailboxSend uses no record and writes straight to the
// remote's FIFO. The hooks in gIpcObject must be filled in before the first registration, since
// startUser skips the handler when registerIntr is null.
Ipc_MailboxData g_ipc_mBoxData[IPC_MAX_MBOX_USERS];
uint32_t g_ipc_mBoxCnt;
Ipc_MailboxData* gIpcRProcIdToMBoxDataMap[IPC_MAX_PROCS];

namespace {
// Attempts at an interrupt route before a registration fails.
constexpr uint32_t kRouteAttempts = 10;
// Processor 10 has mailboxes but no row in kCores, so functions that index that table must turn it
// away first.
constexpr uint32_t kNumCoresWithController = 10;
constexpr uint8_t kSecondaryHostSelf = 0x80;

// A processor as the controller knows it: its device id (the resource type of its range of
// interrupt lines and the destination of routes to it), the subtype of that range, its host,
// and the base of its mailbox router outputs.
struct CoreAtController {
    uint16_t deviceId;
    uint8_t subtype;
    uint8_t hostId;
    uint32_t outputIntrBase;
};

// Processors 0..9; processor 3 is this core.
constexpr CoreAtController kCores[kNumCoresWithController] = {
    {14, 0, 10, 182},
    {250, 4, 3, 400},
    {251, 4, 5, 404},
    {OKU_SOC_THIS_CORE_IRQ_TYPE, OKU_SOC_THIS_CORE_IRQ_SUBTYPE, OKU_SOC_THIS_CORE_HOST, 216},
    {246, 1, 37, 248},
    {247, 1, 40, 280},
    {248, 1, 42, 312},
    {142, 1, 26, 344},
    {143, 1, 28, 376},
    {6, 4, 21, 188},
};

// The core's interrupt range, fetched once.
uint16_t gIntRangeStart;
// Start and count both 0 mean "not fetched yet". A failed fetch leaves them so, and the next
// Ipc_setCoreEventId asks the controller again.
uint16_t gIntRangeCount;

uint32_t map_src_id(uint32_t cluster) { return IPC_MAILBOX_SRC_DEVICE_BASE + cluster; }

const Ipc_OsalPrms& hooks() { return gIpcObject.initPrms.osalPrms; }

uintptr_t disableAll()
{
    // Without a hook the key is 0 and interrupts stay as they are; restoreAll skips its hook in
    // the same way.
    return hooks().disableAllIntr ? hooks().disableAllIntr() : 0;
}

void restoreAll(uintptr_t key)
{
    if (hooks().restoreAllIntr) hooks().restoreAllIntr(key);
}

// Both base and user must match, because user numbers repeat in each cluster. Remotes 0, 4 and 10
// all arrive at cluster 1, user 1, so they share one record with FIFOs 1, 4 and 7.
Ipc_MailboxData* findUser(uint32_t base, uint32_t user)
{
    for (uint32_t i = 0; i < g_ipc_mBoxCnt; ++i)
        if (g_ipc_mBoxData[i].baseAddr == base && g_ipc_mBoxData[i].userId == user) return &g_ipc_mBoxData[i];
    return nullptr;
}

// Set and release both start from this request, so a release with the same arguments names the
// same route. `core` is not checked here and must be below kNumCoresWithController.
zelpav_msg_rm_irq_set_req routeRequest(uint32_t core, uint32_t cluster, uint32_t user, uint32_t intNum)
{
    zelpav_msg_rm_irq_set_req req{};
    req.valid_params = 0x80000003u;
    req.src_id = static_cast<uint16_t>(map_src_id(cluster));
    req.src_index = static_cast<uint16_t>(user);
    req.dst_id = kCores[core].deviceId;
    req.dst_host_irq = static_cast<uint16_t>(intNum);
    req.secondary_host = kCores[core].hostId;
    return req;
}

// Steps of a new user: the stale word, its route (repeated up to kRouteAttempts times) and the
// handler. Returns 0 once routed.
int32_t startUser(uint32_t self, Ipc_MailboxData* rec, uint32_t cluster, uint32_t fifo, uint32_t k)
{
    // A word left in the FIFO from before registration would otherwise reach the new callback as
    // if it had just been sent.
    uintptr_t key = disableAll();
    uint32_t stale;
    (void)MailboxGetMessage(rec->baseAddr, fifo, &stale);
    restoreAll(key);
    MailboxClrNewMsgStatus(rec->baseAddr, rec->userId, fifo);

    Ipc_MbConfig cfg{};
    // Has to come before the release and set calls: it supplies the event id they use and rejects
    // a `self` that has no row in kCores.
    if (Ipc_getMailboxIntrRouterCfg(self, cluster, rec->userId, &cfg, k) != IPC_SOK) return IPC_EFAIL;
    (void)Ipc_pavclientIrqRelease(self, cluster, rec->userId, cfg.eventId);
    // Starting from failure makes the loop run at least once; it ends at the first success or
    // after the tenth failure.
    int32_t status = IPC_EFAIL;
    for (uint32_t attempt = 0; attempt < kRouteAttempts && status != IPC_SOK; ++attempt) {
        status = Ipc_pavclientIrqSet(self, cluster, rec->userId, cfg.eventId);
        if (status != IPC_SOK) SystemP_printf("Failed to register irq through pavclient...%x\n", status);
    }
    // The handler is plugged in only once the route exists. It receives the record's address, so
    // records must stay at their place in g_ipc_mBoxData.
    if (status == IPC_SOK && hooks().registerIntr)
        gIpcObject.interruptHandle =
            hooks().registerIntr(&cfg, Ipc_mailboxInternalCallback, reinterpret_cast<uintptr_t>(rec));
    return status;
}
}  // namespace

void Ipc_mailboxModuleStartup(void) { memset(gIpcRProcIdToMBoxDataMap, 0, sizeof gIpcRProcIdToMBoxDataMap); }

// Brings back the "not fetched" state, so the next event id comes from a fresh query.
void Ipc_resetIntNumRange(void)
{
    gIntRangeStart = 0;
    gIntRangeCount = 0;
}

// Inputs run downwards by cluster, four to each: cluster 1, user 1 gives 436 - 4 + 1 = 433, and
// cluster 5, user 0 gives 416. The result is 0 for a cluster or user out of range.
uint32_t Ipc_getHembo512MailboxInputIntr(uint32_t cluster, uint32_t user)
{
    if (cluster > 11 || user >= IPC_MAILBOX_USERS) return 0;
    return 436u - 4u * cluster + user;
}

// Asks for the range under the core's own host first and, if that fails or is empty, once more
// under kSecondaryHostSelf. The outputs are written only on success.
int32_t Ipc_getIntNumRange(uint32_t core, uint16_t* start, uint16_t* count)
{
    if (core >= kNumCoresWithController) return IPC_EFAIL;
    zelpav_msg_rm_get_resource_range_req req{};
    zelpav_msg_rm_get_resource_range_resp resp{};
    req.type = kCores[core].deviceId;
    req.subtype = kCores[core].subtype;
    req.secondary_host = kCores[core].hostId;
    int32_t status = Pavclient_rmGetResourceRange(&req, &resp, PAVCLIENT_WAIT_FOREVER);
    if (status != 0 || resp.range_num == 0) {
        req.secondary_host = kSecondaryHostSelf;
        status = Pavclient_rmGetResourceRange(&req, &resp, PAVCLIENT_WAIT_FOREVER);
    }
    if (status != 0) return IPC_EFAIL;
    *start = resp.range_start;
    *count = resp.range_num;
    return IPC_SOK;
}

int32_t Ipc_setCoreEventId(uint32_t self, Ipc_MbConfig* cfg, uint32_t index)
{
    if (gIntRangeStart == 0 && gIntRangeCount == 0) (void)Ipc_getIntNumRange(self, &gIntRangeStart, &gIntRangeCount);
    // Takes lines from the last five of the range, or from its start when it has four or fewer.
    // With start 100 and count 32 the base is 127, so index 2 gives 129; an index above 4 would
    // leave the range.
    uint32_t base = gIntRangeCount <= 4 ? gIntRangeStart : gIntRangeStart + gIntRangeCount - 5u;
    cfg->eventId = base + index;
    cfg->priority = 1;
    return IPC_SOK;
}

int32_t Ipc_getMailboxIntrRouterCfg(uint32_t self, uint32_t cluster, uint32_t user, Ipc_MbConfig* cfg,
                                    uint32_t index)
{
    if (self >= kNumCoresWithController) return IPC_EFAIL;
    cfg->inputIntrNum = Ipc_getHembo512MailboxInputIntr(cluster, user);
    // For this core, user 1 gives output 216 + 1 = 217.
    cfg->outputIntrNum = kCores[self].outputIntrBase + user;
    return Ipc_setCoreEventId(self, cfg, index);
}

int32_t Ipc_pavclientIrqSet(uint32_t core, uint32_t cluster, uint32_t user, uint32_t intNum)
{
    zelpav_msg_rm_irq_set_req req = routeRequest(core, cluster, user, intNum);
    zelpav_msg_rm_irq_set_resp resp{};
    return Pavclient_rmIrqSet(&req, &resp, PAVCLIENT_WAIT_FOREVER);
}

// startUser calls this before its first set and ignores the result, since there may be no earlier
// route to release.
int32_t Ipc_pavclientIrqRelease(uint32_t core, uint32_t cluster, uint32_t user, uint32_t intNum)
{
    zelpav_msg_rm_irq_release_req req = routeRequest(core, cluster, user, intNum);
    return Pavclient_rmIrqRelease(&req, PAVCLIENT_WAIT_FOREVER);
}

int32_t Ipc_mailboxRegister(uint32_t selfId, uint32_t remoteId, Mailbox_hwiCallback func, uint32_t arg)
{
    uint32_t cluster = IPC_MAILBOX_NONE, user = 0, fifo = 0;
    // Registering this core with itself ends here, as its entry has no cluster. The lookup also
    // refuses a remoteId beyond the table, which keeps the store into gIpcRProcIdToMBoxDataMap in
    // bounds.
    if (Ipc_getMailboxInfoRx(selfId, remoteId, &cluster, &user, &fifo) != IPC_SOK || cluster == IPC_MAILBOX_NONE ||
        fifo >= IPC_MAILBOX_FIFOS || user >= IPC_MAILBOX_USERS) {
        SystemP_printf("Ipc_Mailbox_register : failed Invalid cluster..\n");
        return IPC_EFAIL;
    }
    uint32_t base = Ipc_getMailboxBaseAddr(cluster);
    int32_t status = IPC_SOK;
    Ipc_MailboxData* rec = findUser(base, user);
    // Only the first FIFO of a user needs a route and a handler; later ones join the record that
    // is already running.
    if (!rec) {
        if (g_ipc_mBoxCnt >= IPC_MAX_MBOX_USERS) return IPC_EFAIL;
        // The record's index also selects its event line, so each new user gets a line of its own.
        uint32_t k = g_ipc_mBoxCnt;
        rec = &g_ipc_mBoxData[k];
        memset(rec, 0, sizeof *rec);
        rec->baseAddr = base;
        rec->userId = user;
        status = startUser(selfId, rec, cluster, fifo, k);
        ++g_ipc_mBoxCnt;
    }
    if (rec->fifoCnt >= IPC_MAILBOX_FIFOS) return IPC_EFAIL;
    rec->fifoTable[rec->fifoCnt++] = {static_cast<int32_t>(rec - g_ipc_mBoxData), func, arg, fifo};
    gIpcRProcIdToMBoxDataMap[remoteId] = rec;
    // Enabled last, when the table entry the handler needs to find this FIFO is in place.
    MailboxEnableNewMsgInt(base, user, fifo);
    return status;
}

void Ipc_mailboxInternalCallback(uintptr_t mboxData)
{
    auto* rec = reinterpret_cast<Ipc_MailboxData*>(mboxData);
    if (!rec) return;
    ++rec->intCnt;
    for (uint32_t i = 0; i < rec->fifoCnt; ++i) {
        Ipc_MailboxFifo& f = rec->fifoTable[i];
        // The interrupt is shared by the FIFOs of this user, so each one's raw status tells
        // whether it has news.
        if (MailboxGetRawNewMsgStatus(rec->baseAddr, rec->userId, f.queueId) == 0) continue;
        uint32_t word = 0;
        if (MailboxGetMessage(rec->baseAddr, f.queueId, &word) == 0) {
            // Cleared before the callback runs, so that a word arriving during the callback raises
            // the status again and is not lost.
            MailboxClrNewMsgStatus(rec->baseAddr, rec->userId, f.queueId);
            // The callback gets the address of a local variable and must copy the word if it needs
            // it after returning.
            if (f.func) f.func(&word, f.arg);
        } else {
            // The status was raised but the FIFO was empty. This is counted, and the bit is
            // cleared so that it does not keep the interrupt pending.
            ++rec->noMsgCnt;
            MailboxClrNewMsgStatus(rec->baseAddr, rec->userId, f.queueId);
        }
    }
}

int32_t Ipc_mailboxSend(uint32_t selfId, uint32_t remoteId, uint32_t word, uint32_t tries)
{
    uint32_t cluster = IPC_MAILBOX_NONE, user = 0, fifo = 0;
    if (Ipc_getMailboxInfoTx(selfId, remoteId, &cluster, &user, &fifo) != IPC_SOK) return IPC_EFAIL;
    // A pair without a mailbox, such as a processor with itself, returns IPC_SOK with nothing
    // written.
    if (cluster == IPC_MAILBOX_NONE || fifo >= IPC_MAILBOX_FIFOS) return IPC_SOK;
    uint32_t base = Ipc_getMailboxBaseAddr(cluster);
    // Interrupts stay off through all the retries, so `tries` also bounds how long a full FIFO can
    // hold up this core.
    uintptr_t key = disableAll();
    // A `tries` of 0 wraps to 2^32 attempts.
    uint32_t left = tries;
    uint32_t full;
    do {
        full = MailboxSendMessage(base, fifo, word);
    } while (full != 0 && --left != 0);
    restoreAll(key);
    return full != 0 ? IPC_EFAIL : IPC_SOK;
}

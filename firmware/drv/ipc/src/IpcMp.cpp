// The SoC's processors by number and name, the remotes this core is configured to talk to, and
// the mailbox each pair of processors uses in each direction.
#include <string.h>

#include "drv/ipc/Ipc.h"
#include "drv/ipc/soc/IpcSocMap.h"

// Answers which processors exist, which ones are configured and which mailbox joins a pair. The
// mailbox table is built at compile time from this core's own assignment, and entryOf reads it for
// both directions without any configuration. The self id, self name and remote list come from
// g_ipcMpConfig, so Ipc_mpSetConfig must run before their getters mean anything. Names are looked
// up by using the processor id as index, so the rows here must stay in id order.
const Ipc_ProcInfo g_Ipc_mp_procInfo[IPC_MAX_PROCS] = {
    {0, "mpu1_0"}, {1, "mcu1_0"}, {2, "mcu1_1"}, {3, "mcu2_0"}, {4, "mcu2_1"}, {5, "mcu3_0"},
    {6, "mcu3_1"}, {7, "LORV_1"}, {8, "LORV_2"}, {9, "KEST_1"}, {10, "mpu1_1"},
};

Ipc_MpConfig g_ipcMpConfig;

namespace {
constexpr uint32_t kNone = IPC_MAILBOX_NONE;
constexpr Ipc_MailboxEntry kNoMailbox = {kNone, kNone, kNone};

// Stands for "no mailbox" both for a processor with itself and for pairs that leave this core out.
constexpr Ipc_MailboxInfo kSelf = {kNoMailbox, kNoMailbox};

// Turns the SoC map's IPC_MAILBOX_NO_CLUSTER into the IPC_MAILBOX_NONE that callers test for. The
// transmit side has no interrupt user, hence kNone.
constexpr Ipc_MailboxInfo ownRow(uint32_t remote)
{
    const IpcSocMailboxPair& p = IPC_MCU2_0_MAILBOXES[remote];
    if (p.rxCluster == IPC_MAILBOX_NO_CLUSTER) return kSelf;
    return {{p.rxCluster, p.rxUser, p.rxFifo}, {p.txCluster, kNone, p.txFifo}};
}

// The other rows as seen from each remote: it receives where this core transmits, and
// transmits where this core receives. Rows of pairs that do not involve this core are not
// assigned here: this firmware never reads them.
constexpr Ipc_MailboxInfo mirrored(uint32_t self, uint32_t remote)
{
    if (self == remote) return kSelf;
    if (self == IPC_MCU2_0) return ownRow(remote);
    if (remote != IPC_MCU2_0) return kSelf;
    const Ipc_MailboxInfo mine = ownRow(self);
    // Remote 1 shows the swap: this core receives from it on cluster 5, FIFO 2 and sends on
    // cluster 7, FIFO 0, so remote 1 receives on cluster 7, FIFO 0 and sends on cluster 5, FIFO 2.
    return {{mine.tx.cluster, 0, mine.tx.fifo}, {mine.rx.cluster, kNone, mine.rx.fifo}};
}

// The struct is needed because a function cannot return a bare array.
struct MailboxTable {
    Ipc_MailboxInfo info[IPC_MAX_PROCS][IPC_MAX_PROCS];
};
constexpr MailboxTable buildTable()
{
    MailboxTable t{};
    for (uint32_t s = 0; s < IPC_MAX_PROCS; ++s)
        for (uint32_t r = 0; r < IPC_MAX_PROCS; ++r) t.info[s][r] = mirrored(s, r);
    return t;
}
constexpr MailboxTable kTable = buildTable();

void copyName(char (&to)[32], const char* from)
{
    // strncpy adds no terminator when the source fills the space, so the last byte is set by hand;
    // longer names are cut to 31 characters.
    strncpy(to, from, sizeof to - 1);
    to[sizeof to - 1] = '\0';
}

int32_t entryOf(uint32_t self, uint32_t remote, bool rx, uint32_t* cluster, uint32_t* user,
                uint32_t* fifo)
{
    // Both ids are checked before they index the table, and on failure the outputs keep the
    // caller's values.
    if (self >= IPC_MAX_PROCS || remote >= IPC_MAX_PROCS) return IPC_EFAIL;
    const Ipc_MailboxInfo& info = g_IPC_MailboxInfo[self][remote];
    const Ipc_MailboxEntry& e = rx ? info.rx : info.tx;
    *cluster = e.cluster;
    *user = e.user;
    *fifo = e.fifo;
    return IPC_SOK;
}
}  // namespace

// A reference to the constant table, not a second copy.
const Ipc_MailboxInfo (&g_IPC_MailboxInfo)[IPC_MAX_PROCS][IPC_MAX_PROCS] = kTable.info;

int32_t Ipc_mpSetConfig(uint32_t selfId, uint32_t numProc, const uint32_t* procArray)
{
    if (selfId >= IPC_MAX_PROCS || numProc > IPC_MAX_PROCS) return IPC_EINVALID_PARAMS;
    g_ipcMpConfig.selfProcId = selfId;
    copyName(g_ipcMpConfig.name, g_Ipc_mp_procInfo[selfId].name);
    g_ipcMpConfig.numProcessors = static_cast<uint16_t>(numProc);
    for (uint32_t i = 0; i < numProc; ++i) {
        Ipc_ProcInfo& p = g_ipcMpConfig.procInfo[i];
        p.procId = procArray[i];
        // An id beyond the SoC's processors is still stored, but its name is left as it was.
        if (procArray[i] < IPC_MAX_PROCS) copyName(p.name, g_Ipc_mp_procInfo[procArray[i]].name);
    }
    return IPC_SOK;
}

uint32_t Ipc_mpGetSelfId(void) { return g_ipcMpConfig.selfProcId; }
const char* Ipc_mpGetSelfName(void) { return g_ipcMpConfig.name; }
uint32_t Ipc_mpGetNumProcessors(void) { return g_ipcMpConfig.numProcessors; }

uint32_t Ipc_mpGetRemoteProcId(uint32_t index)
{
    // With three remotes configured, indexes 0 to 2 give ids and 3 gives IPC_MP_INVALID_ID.
    return index < g_ipcMpConfig.numProcessors ? g_ipcMpConfig.procInfo[index].procId : IPC_MP_INVALID_ID;
}

const char* Ipc_mpGetName(uint32_t id)
{
    if (id >= IPC_MAX_PROCS) return nullptr;
    // This core need not be in the remote list, so it is tested first.
    if (id == g_ipcMpConfig.selfProcId) return g_ipcMpConfig.name;
    const char* name = nullptr;
    // The loop does not stop at a match; if an id is listed twice, the later entry's name is
    // returned. An unlisted id gives null.
    for (uint32_t i = 0; i < g_ipcMpConfig.numProcessors; ++i)
        if (g_ipcMpConfig.procInfo[i].procId == id) name = g_ipcMpConfig.procInfo[i].name;
    return name;
}

// Covers each processor of the SoC, configured or not, unlike Ipc_mpGetName.
const char* Ipc_getCoreName(uint32_t id) { return id < IPC_MAX_PROCS ? g_Ipc_mp_procInfo[id].name : nullptr; }

int32_t Ipc_getMailboxInfoRx(uint32_t self, uint32_t remote, uint32_t* cluster, uint32_t* user,
                             uint32_t* fifo)
{
    return entryOf(self, remote, true, cluster, user, fifo);
}

// The user written here is always IPC_MAILBOX_NONE, as transmit entries carry none.
int32_t Ipc_getMailboxInfoTx(uint32_t self, uint32_t remote, uint32_t* cluster, uint32_t* user,
                             uint32_t* fifo)
{
    return entryOf(self, remote, false, cluster, user, fifo);
}

uint32_t Ipc_getMailboxBaseAddr(uint32_t cluster)
{
    // Cluster 0 sits at IPC_MAILBOX_BASE itself; a cluster out of range gives 0, which callers
    // must not use as an address.
    return cluster < IPC_MAILBOX_CLUSTERS ? IPC_MAILBOX_BASE + cluster * IPC_MAILBOX_STRIDE : 0;
}

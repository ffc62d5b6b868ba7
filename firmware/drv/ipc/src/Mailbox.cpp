/*
 * Wraps a mailbox cluster's registers so that sending and receiving never wait for a FIFO.
 * Receiving reads the count before the message register, and sending reads the full status before
 * writing it, so an empty or full FIFO comes back as 1 and the caller decides whether to retry. No
 * state is kept here; base, user and FIFO come with the call.
 */
#include "drv/ipc/src/Mailbox.h"

#include "drv/ipc/soc/IpcSocMap.h"
#include "oku/src/OkuReg.h"
#include "vsoc/Cpu.h"

namespace {
uint32_t rd(uint32_t addr)
{
    uint32_t v = OKU_regRead32(addr);
    vsoc_dsb();
    return v;
}

void wr(uint32_t addr, uint32_t value)
{
    OKU_regWrite32(addr, value);
    vsoc_dsb();
}
}  // namespace

uint32_t MailboxGetMessage(uint32_t base, uint32_t fifo, uint32_t* msg)
{
    if (MailboxGetMessageCount(base, fifo) == 0) return 1;
    *msg = rd(base + IPC_MAILBOX_MESSAGE(fifo));
    return 0;
}

uint32_t MailboxSendMessage(uint32_t base, uint32_t fifo, uint32_t msg)
{
    if (rd(base + IPC_MAILBOX_FIFO_STATUS(fifo)) != 0) return 1;
    MailboxWriteMessage(base, fifo, msg);
    return 0;
}

// Does not look at the FIFO's full status; MailboxSendMessage does that first.
void MailboxWriteMessage(uint32_t base, uint32_t fifo, uint32_t msg) { wr(base + IPC_MAILBOX_MESSAGE(fifo), msg); }

uint32_t MailboxGetMessageCount(uint32_t base, uint32_t fifo) { return rd(base + IPC_MAILBOX_MSG_STATUS(fifo)); }

uint32_t MailboxGetRawNewMsgStatus(uint32_t base, uint32_t user, uint32_t fifo)
{
    return (rd(base + IPC_MAILBOX_IRQ_RAW_STATUS(user)) & IPC_MAILBOX_NEW_MSG_BIT(fifo)) != 0 ? 1 : 0;
}

void MailboxClrNewMsgStatus(uint32_t base, uint32_t user, uint32_t fifo)
{
    wr(base + IPC_MAILBOX_IRQ_STATUS_CLR(user), IPC_MAILBOX_NEW_MSG_BIT(fifo));
}

void MailboxEnableNewMsgInt(uint32_t base, uint32_t user, uint32_t fifo)
{
    wr(base + IPC_MAILBOX_IRQ_ENABLE_SET(user), IPC_MAILBOX_NEW_MSG_BIT(fifo));
}

// Register operations of one mailbox cluster: a FIFO's words, its full and count status, and a
// user's new-message interrupt bits. Each access is followed by a data synchronisation barrier.
#pragma once

#include <stdint.h>

// 1 when the FIFO is empty, else pops the oldest word into *msg and gives 0.
uint32_t MailboxGetMessage(uint32_t base, uint32_t fifo, uint32_t* msg);
// 1 when the FIFO is full, else pushes the word and gives 0.
uint32_t MailboxSendMessage(uint32_t base, uint32_t fifo, uint32_t msg);
void MailboxWriteMessage(uint32_t base, uint32_t fifo, uint32_t msg);
uint32_t MailboxGetMessageCount(uint32_t base, uint32_t fifo);
uint32_t MailboxGetRawNewMsgStatus(uint32_t base, uint32_t user, uint32_t fifo);
void MailboxClrNewMsgStatus(uint32_t base, uint32_t user, uint32_t fifo);
void MailboxEnableNewMsgInt(uint32_t base, uint32_t user, uint32_t fifo);

#include "sim/ipc/AppCoreModel.h"

namespace vsoc {

AppCoreModel::AppCoreModel(std::uint32_t procId, Mailbox& mailbox)
    : mailbox_(mailbox), fifos_(IPC_MCU2_0_MAILBOXES[procId]), core_(procId, *this)
{
    mailbox_.setReader(fifos_.txCluster, fifos_.txFifo, &kick_);
}

AppCoreModel::~AppCoreModel()
{
    mailbox_.setReader(fifos_.txCluster, fifos_.txFifo, nullptr);
    Scheduler& sched = Soc::get().sched;
    sched.cancel(kick_);
    sched.cancel(ready_);
}

bool AppCoreModel::comeUp(Nanos readyAfter)
{
    if (!core_.setUp()) return false;
    if (core_.procId() == 0) Soc::get().sched.scheduleAfter(ready_, readyAfter);
    return true;
}

void AppCoreModel::pollNow()
{
    for (PeerMessage& m : core_.poll()) received_.push_back(std::move(m));
}

// This core writes where the firmware receives from it and reads where the firmware sends.
bool AppCoreModel::send(std::uint32_t word) { return mailbox_.push(fifos_.rxCluster, fifos_.rxFifo, word); }
bool AppCoreModel::receive(std::uint32_t& word) { return mailbox_.pop(fifos_.txCluster, fifos_.txFifo, word); }

}  // namespace vsoc

// In-process model of another core talking to the firmware: the host-OS core (0), which
// reads the resource table, lays out its ring and reports ready when told, or a pool core.
// It keeps what the firmware sends it and sends what a test asks. It runs on the SoC's
// thread: a kick from the firmware schedules its event, which takes the words and messages.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/Soc.h"
#include "sim/devices/control/Mailbox.h"
#include "sim/ipc/RemoteCore.h"

namespace vsoc {

class AppCoreModel : private MailboxPort {
public:
    AppCoreModel(std::uint32_t procId, Mailbox& mailbox);
    ~AppCoreModel() override;
    AppCoreModel(const AppCoreModel&) = delete;
    AppCoreModel& operator=(const AppCoreModel&) = delete;

    // Lays out this core's ring now; the host-OS core reports ready `readyAfter` later.
    bool comeUp(Nanos readyAfter = 0);
    RemoteCore& core() { return core_; }
    // What the firmware has sent so far (taken at each kick).
    std::vector<PeerMessage>& received() { return received_; }
    // Takes whatever waits now (without a kick).
    void pollNow();

private:
    bool send(std::uint32_t word) override;
    bool receive(std::uint32_t& word) override;
    void onKick() { pollNow(); }
    void onReady() { core_.reportReady(); }

    Mailbox& mailbox_;
    IpcSocMailboxPair fifos_;
    RemoteCore core_;
    std::vector<PeerMessage> received_;
    Event kick_ = Event::member<&AppCoreModel::onKick>(this);
    Event ready_ = Event::member<&AppCoreModel::onReady>(this);
};

}  // namespace vsoc

// The mailbox clusters: 11 blocks of 16 one-word FIFOs (IPC_MAILBOX_FIFO_DEPTH words deep)
// and 4 interrupt users, the FIFOs kept in memory shared with other cores' processes, the
// users' interrupt enables in this device alone (only this core's lines are driven here).
//
// Implements: the message registers (a read pops the oldest word, 0 when empty; a write
// pushes, dropped when full), FIFO-full and message-count status, and per user the raw
// new-message status (bit 2m while FIFO m holds a word), status clear and enable set. The
// new-message interrupt of a (cluster, user) drives the interrupt-manager line the
// device-management controller's route names for it, as a level: asserted while an enabled
// FIFO holds a word. A status clear while words remain drops and raises the line again, so
// each handler run that leaves words behind is followed by another. Words written by another
// process are noticed when that process signals the named pipe at the shared memory's path
// plus ".kick", or at the next register access. The FIFOs trust nothing another process
// writes (see MailboxFifos.h).
// In-process peers push and pop directly and may have an event scheduled when this core
// writes a FIFO they read. Fault switch: FIFOs that always read as full to this core.
// Left out: the enable-clear and masked-status registers, user-to-FIFO restrictions, the
// revision and system-configuration registers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/core/Soc.h"
#include "sim/devices/control/DeviceManager.h"
#include "sim/devices/RegisterTable.h"
#include "sim/ipc/MailboxFifos.h"

namespace vsoc {

class Mailbox {
public:
    explicit Mailbox(const DeviceManager& controller);
    ~Mailbox();

    // Maps the registers on the shared FIFOs; with a path, opens its ".kick" named pipe. False
    // with a message when the kick path is anything but a named pipe.
    bool attach(Bus& bus, MailboxSharedState* state, const std::string& shmPath, std::string& error);
    // FIFOs another process left with more words than they hold, drained by this side.
    std::uint32_t corruptedFifos() const { return fifos_.corrupted(); }

    // Another core's side: false when full (push) or empty (pop).
    bool push(unsigned cluster, unsigned fifo, std::uint32_t word);
    bool pop(unsigned cluster, unsigned fifo, std::uint32_t& word);
    std::uint32_t count(unsigned cluster, unsigned fifo) const { return fifos_.count(cluster, fifo); }
    // `event` runs shortly after this core writes a word into (cluster, fifo); null: none.
    void setReader(unsigned cluster, unsigned fifo, Event* event) { readers_[cluster][fifo] = event; }

    void setStuckFull(bool stuck) { stuckFull_ = stuck; }
    void resetFaults() { stuckFull_ = false; }
    // Drives every user's line from the FIFOs, enables and routes.
    void syncLines();
    // Empties every FIFO and enable and forgets the readers (a test's fresh start).
    void clear();

private:
    static constexpr Nanos kReaderDelay = 100;

    static std::uint32_t readMessage(Mailbox& m, unsigned cluster, unsigned fifo);
    static void writeMessage(Mailbox& m, unsigned cluster, unsigned fifo, std::uint32_t v);
    static std::uint32_t readFifoStatus(Mailbox& m, unsigned cluster, unsigned fifo);
    static std::uint32_t readMsgStatus(Mailbox& m, unsigned cluster, unsigned fifo);
    static std::uint32_t readUser(Mailbox& m, unsigned cluster, unsigned word);
    static void writeUser(Mailbox& m, unsigned cluster, unsigned word, std::uint32_t v);
    static const std::array<Register<Mailbox>, 4> kRegisters;

    int lineOf(unsigned cluster, unsigned user) const;
    void drive(unsigned cluster, unsigned user, bool pulseAgain);
    bool openKickFile(const std::string& path, std::string& error);
    void onKick();

    const DeviceManager& controller_;
    MailboxFifos fifos_;
    bool stuckFull_ = false;
    int kickFd_ = -1;
    std::array<std::array<Event*, IPC_MAILBOX_FIFOS>, IPC_MAILBOX_CLUSTERS> readers_{};
    std::array<std::array<std::uint32_t, IPC_MAILBOX_USERS>, IPC_MAILBOX_CLUSTERS> enabled_{};
    struct Drive {
        int line = -1;   // the line this user drives now
        bool asserted = false;
    };
    std::array<std::array<Drive, IPC_MAILBOX_USERS>, IPC_MAILBOX_CLUSTERS> drives_{};
    RegisterWindow<Mailbox> window_;
    BusMapping mapping_;
};

}  // namespace vsoc

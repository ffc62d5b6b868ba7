/*
 * Presents word FIFOs held in shared state as mailbox registers and turns their contents into
 * interrupt levels. Register accesses and the peer calls push and pop work on the same fifos_;
 * whatever changes them is followed by syncLines, where drive compares each user's pending and
 * enabled bits with the line it last drove. A signal from another process arrives through the kick
 * pipe and ends in the same syncLines. Until attach has supplied the shared state, drive leaves
 * the lines alone.
 */
#include "sim/devices/control/Mailbox.h"

#include "drv/pavclient/src/PavclientRmMsg.h"

#include <cerrno>
#include <cstring>
#include <poll.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vsoc {

const std::array<Register<Mailbox>, 4> Mailbox::kRegisters = {{
    {IPC_MAILBOX_MESSAGE(0), 4 * IPC_MAILBOX_FIFOS, "MESSAGE", readMessage, writeMessage},
    {IPC_MAILBOX_FIFO_STATUS(0), 4 * IPC_MAILBOX_FIFOS, "FIFO_STATUS", readFifoStatus, nullptr},
    {IPC_MAILBOX_MSG_STATUS(0), 4 * IPC_MAILBOX_FIFOS, "MSG_STATUS", readMsgStatus, nullptr},
    // Per user: raw status, status clear, enable set, (enable clear, not modelled).
    {IPC_MAILBOX_IRQ_RAW_STATUS(0), 0x10 * IPC_MAILBOX_USERS, "USER_IRQ", readUser, writeUser},
}};

Mailbox::Mailbox(const DeviceManager& controller)
    : controller_(controller), window_("mailbox", *this, kRegisters, IPC_MAILBOX_STRIDE, IPC_MAILBOX_CLUSTERS,
                                         WindowAccess::Leaf)
{
}

Mailbox::~Mailbox()
{
    // Descriptor 0 is valid, so -1 alone stands for "no pipe": no path was given, or opening
    // failed.
    if (kickFd_ >= 0) close(kickFd_);
}

bool Mailbox::attach(Bus& bus, MailboxSharedState* state, const std::string& shmPath, std::string& error)
{
    fifos_.attach(state);
    mapping_.map(bus, IPC_MAILBOX_BASE, window_);
    if (!shmPath.empty() && !openKickFile(shmPath + ".kick", error)) return false;
    // Last: a process that sees the firmware's id finds the kick file in place.
    state->firmwarePid.store(static_cast<std::uint32_t>(getpid()));
    return true;
}

// The kick file is a named pipe or nothing: whatever else stands at its path
// (a regular file, a link, a device) is refused, never opened.
bool Mailbox::openKickFile(const std::string& path, std::string& error)
{
    // EEXIST is accepted because the pipe may already be there; what kind of file it is gets
    // checked after the open.
    if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
        error = "cannot make the kick file '" + path + "': " + std::strerror(errno);
        return false;
    }
    // O_RDWR keeps a writer on the pipe, so poll reports no hang-up when the other side closes its
    // end. O_NONBLOCK is what lets the drain loop in onKick finish.
    kickFd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    // fstat examines the opened descriptor, not the path, so the file checked is the file used.
    if (kickFd_ < 0 || fstat(kickFd_, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        error = "the kick file '" + path + "' is not a named pipe";
        if (kickFd_ >= 0) close(kickFd_);
        kickFd_ = -1;
        return false;
    }
    Soc::get().sched.addPoller(kickFd_, POLLIN, [this](short) { onKick(); });
    return true;
}

void Mailbox::onKick()
{
    char drain[64];
    // The bytes carry no meaning, but any left behind would keep POLLIN ready. Several kicks may
    // merge into one pass, since the lines are worked out from the FIFOs and not from the number
    // of kicks.
    while (read(kickFd_, drain, sizeof drain) > 0) {
    }
    syncLines();
}

bool Mailbox::push(unsigned cluster, unsigned fifo, std::uint32_t word)
{
    bool pushed = fifos_.push(cluster, fifo, word);
    syncLines();
    return pushed;
}

bool Mailbox::pop(unsigned cluster, unsigned fifo, std::uint32_t& word)
{
    bool popped = fifos_.pop(cluster, fifo, word);
    syncLines();
    return popped;
}

void Mailbox::clear()
{
    fifos_.clear();
    for (auto& e : enabled_) e.fill(0);
    for (auto& r : readers_) r.fill(nullptr);
    // The enables are already zero here, so this pass lowers whatever line was still asserted.
    syncLines();
}

std::uint32_t Mailbox::readMessage(Mailbox& m, unsigned cluster, unsigned fifo)
{
    std::uint32_t word = 0;
    m.pop(cluster, fifo, word);
    return word;
}

void Mailbox::writeMessage(Mailbox& m, unsigned cluster, unsigned fifo, std::uint32_t v)
{
    // The stuck-full fault acts on this register path only; peers calling push still get their
    // words in. A dropped word schedules no reader.
    if (m.stuckFull_ || !m.push(cluster, fifo, v)) return;
    if (Event* reader = m.readers_[cluster][fifo]) Soc::get().sched.scheduleAfter(*reader, kReaderDelay);
}

std::uint32_t Mailbox::readFifoStatus(Mailbox& m, unsigned cluster, unsigned fifo)
{
    return m.stuckFull_ || m.fifos_.count(cluster, fifo) >= IPC_MAILBOX_FIFO_DEPTH ? 1 : 0;
}

std::uint32_t Mailbox::readMsgStatus(Mailbox& m, unsigned cluster, unsigned fifo)
{
    // Syncing on a status read lets a polling core pick up words from another process before its
    // kick is served.
    m.syncLines();
    return m.fifos_.count(cluster, fifo);
}

std::uint32_t Mailbox::readUser(Mailbox& m, unsigned cluster, unsigned word)
{
    m.syncLines();
    // Each user has four words and the first is the raw status: word 4 is user 1's. Every user of
    // a cluster sees the same bits, enabled or not.
    return word % 4 == 0 ? m.fifos_.pendingBits(cluster) : 0;
}

void Mailbox::writeUser(Mailbox& m, unsigned cluster, unsigned word, std::uint32_t v)
{
    // Word 6, for example, gives user 1 and case 2, the enable set.
    unsigned user = word / 4;
    switch (word % 4) {
    case 1:   // status clear: the status follows the FIFOs, so only a remaining word re-raises
        m.drive(cluster, user, true);
        break;
    case 2:
        // Bits only accumulate here; clear() is what takes them away.
        m.enabled_[cluster][user] |= v;
        m.drive(cluster, user, false);
        break;
    default:
        break;
    }
}

int Mailbox::lineOf(unsigned cluster, unsigned user) const
{
    // The first route that matches cluster and user and has a valid host interrupt wins; -1 means
    // the user drives nothing.
    for (const IrqRoute& r : controller_.irqRoutes())
        if (r.srcId == IPC_MAILBOX_SRC_DEVICE_BASE + cluster && r.srcIndex == user &&
            (r.validParams & ZELPAV_RM_IRQ_VALID_DST_HOST_IRQ) != 0)
            return r.dstHostIrq;
    return -1;
}

void Mailbox::drive(unsigned cluster, unsigned user, bool pulseAgain)
{
    InterruptInputs* lines = Soc::get().interrupts;
    if (!lines || !fifos_.attached()) return;
    Drive& d = drives_[cluster][user];
    int line = lineOf(cluster, user);
    bool assert = line >= 0 && (fifos_.pendingBits(cluster) & enabled_[cluster][user]) != 0;
    if (d.asserted && (line != d.line || !assert || pulseAgain)) {
        lines->setLevel(static_cast<unsigned>(d.line), false);
        d.asserted = false;
    }
    if (assert && !d.asserted) {
        lines->setLevel(static_cast<unsigned>(line), true);
        d.asserted = true;
    }
    // Remembered because the route may differ at the next call, and the line to lower is then this
    // one.
    d.line = line;
}

void Mailbox::syncLines()
{
    for (unsigned c = 0; c < IPC_MAILBOX_CLUSTERS; ++c)
        for (unsigned u = 0; u < IPC_MAILBOX_USERS; ++u) drive(c, u, false);
}

}  // namespace vsoc

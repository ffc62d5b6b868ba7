#include "tools/ipc/IpcClient.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drv/ipc/src/IpcResourceTable.h"

namespace vornet_tools {
namespace {
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

IpcClient::IpcClient() = default;

IpcClient::~IpcClient()
{
    if (kickFd_ >= 0) close(kickFd_);
    if (sessionFd_ >= 0) close(sessionFd_);
}

// The core's lock byte past the file's end, taken without waiting; the kernel drops it when
// this process ends, however it ends, so the next session finds the core free.
bool IpcClient::claimCore(const std::string& shmPath, std::uint32_t procId, std::string& error)
{
    sessionFd_ = open(shmPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    struct flock byte{};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = vsoc::SharedMemory::kSessionLockOffset + procId;
    byte.l_len = 1;
    if (sessionFd_ >= 0 && fcntl(sessionFd_, F_OFD_SETLK, &byte) == 0) return true;
    const int why = errno;
    if (why == EAGAIN || why == EACCES)
        error = "processor " + std::to_string(procId) + " is in use by another session on '" + shmPath + "'";
    else
        error = "cannot claim processor " + std::to_string(procId) + " on '" + shmPath + "': " + std::strerror(why);
    return false;
}

bool IpcClient::attach(const std::string& shmPath, std::uint32_t procId, double waitSeconds, std::string& error)
{
    if (procId >= 11 || procId == vsoc::RemoteCore::kFirmwareProc || procId == 10) {
        error = "processor " + std::to_string(procId) + " has no queue pair with the firmware";
        return false;
    }
    int waitedMs = 0;
    // Only a file a running firmware holds: one no firmware holds may be started afresh (cut
    // to nothing and grown again) by the next firmware under this client's mapping.
    while (!firmwareHolds(shmPath)) {
        if (waitedMs >= waitSeconds * 1000) {
            error = "no firmware is running on the shared memory file '" + shmPath + "'";
            return false;
        }
        sleepMs(10);
        waitedMs += 10;
    }
    if (!shm_.map(shmPath, error, vsoc::SharedMemory::Role::Client) || !claimCore(shmPath, procId, error))
        return false;
    fifos_.attach(shm_.mailboxState());
    if (procId == 0) {
        const auto* table = reinterpret_cast<const Ipc_ResourceTable*>(std::uintptr_t{IPC_RSC_TABLE_ADDR});
        if (table->base.ver != 1 || table->rpmsg_vdev.id != IPC_VIRTIO_ID_RPMSG) {
            error = "the firmware's image has no resource table";
            return false;
        }
    }
    pair_ = IPC_MCU2_0_MAILBOXES[procId];
    kickFd_ = open((shmPath + ".kick").c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (kickFd_ < 0 || fstat(kickFd_, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        error = "the firmware's kick file '" + shmPath + ".kick' is not a named pipe that can be opened";
        return false;
    }
    MailboxPort& port = *this;
    core_ = std::make_unique<vsoc::RemoteCore>(procId, port);
    if (!core_->attachAsFound()) {
        error = "this core's rings cannot be taken (the resource table names rings outside the host-OS area, or a ring is broken)";
        return false;
    }
    if (procId == 0) core_->reportReady();
    return true;
}

bool IpcClient::firmwareAlive() const { return processAlive(shm_.mailboxState()->firmwarePid.load()); }

// A firmware holds the file's lock and has written its id into the file.
bool IpcClient::firmwareHolds(const std::string& shmPath)
{
    int fd = open(shmPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool locked = vsoc::SharedMemory::firmwareHoldsLock(fd);
    std::uint32_t pid = 0;
    off_t at = vsoc::SharedMemory::kMailboxOffset + offsetof(vsoc::MailboxSharedState, firmwarePid);
    bool read = locked && pread(fd, &pid, sizeof pid, at) == sizeof pid;
    close(fd);
    return read && processAlive(pid);
}

bool IpcClient::processAlive(std::uint32_t pid)
{
    return pid != 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

bool IpcClient::poll(std::vector<vsoc::PeerMessage>& out, std::string& error)
{
    for (vsoc::PeerMessage& m : core_->poll()) out.push_back(std::move(m));
    if (firmwareAlive()) return true;
    error = "the firmware has exited";
    return false;
}

bool IpcClient::send(std::uint32_t word)
{
    bool pushed = fifos_.push(pair_.rxCluster, pair_.rxFifo, word);
    char one = 1;
    (void)write(kickFd_, &one, 1);   // a full pipe already holds a wake-up
    return pushed;
}

bool IpcClient::receive(std::uint32_t& word) { return fifos_.pop(pair_.txCluster, pair_.txFifo, word); }

}  // namespace vornet_tools

#include "sim/ipc/SharedMemory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace vsoc {
namespace {
// At the fixed address or not at all: an address already taken is an error, never replaced.
bool mapAt(int fd, std::uint32_t addr, std::uint32_t bytes, std::uint32_t offset, std::string& error)
{
    void* want = reinterpret_cast<void*>(static_cast<std::uintptr_t>(addr));
    void* got = mmap(want, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, offset);
    if (got == want) return true;
    if (got != MAP_FAILED) munmap(got, bytes);
    char text[96];
    std::snprintf(text, sizeof text, "cannot map shared memory at 0x%08X (%u bytes): %s", addr, bytes,
                  got == MAP_FAILED ? std::strerror(errno) : "address taken");
    error = text;
    return false;
}
}  // namespace

SharedMemory::~SharedMemory() { unmap(); }

// The firmware's claim on the file: a write lock on the file's bytes that no other firmware
// gets while this one runs (the kernel drops it when the process ends, however it ends),
// then a fresh start. A client only asks whether the lock is held (firmwareHoldsLock). The
// sessions' lock bytes past the end are not the firmware's.
bool SharedMemory::claim(const std::string& path, std::string& error)
{
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_len = kFileBytes;
    if (fcntl(fd_, F_OFD_SETLK, &whole) != 0) {
        int why = errno;
        inUse_ = why == EAGAIN || why == EACCES;
        if (!inUse_) {
            error = "cannot lock the shared memory file '" + path + "': " + std::strerror(why);
            return false;
        }
        // A holder that has not written its id yet is still starting.
        std::string holder = "a firmware that is still starting";
        std::uint32_t pid = 0;
        off_t at = kMailboxOffset + offsetof(MailboxSharedState, firmwarePid);
        if (pread(fd_, &pid, sizeof pid, at) == sizeof pid && pid != 0)
            holder = "the firmware with pid " + std::to_string(pid);
        error = "the shared memory file '" + path + "' is in use by " + holder;
        return false;
    }
    if (ftruncate(fd_, 0) != 0 || ftruncate(fd_, kFileBytes) != 0) {
        error = std::string("cannot size shared memory file: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool SharedMemory::map(const std::string& path, std::string& error, Role role)
{
    if (mapped()) return true;
    inUse_ = false;
    if (path.empty()) fd_ = memfd_create("vornet-ipc", 0);
    else fd_ = open(path.c_str(), role == Role::Firmware ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error = "cannot open shared memory file '" + path + "': " + std::strerror(errno);
        return false;
    }
    bool ready = false;
    struct stat st;
    if (path.empty()) {
        ready = ftruncate(fd_, kFileBytes) == 0;
        if (!ready) error = std::string("cannot size shared memory file: ") + std::strerror(errno);
    } else if (role == Role::Firmware) {
        ready = claim(path, error);
    } else {
        ready = fstat(fd_, &st) == 0 && st.st_size >= static_cast<off_t>(kFileBytes);
        if (!ready) error = "the shared memory file '" + path + "' is shorter than a firmware makes it";
    }
    if (!ready) {
        unmap();
        return false;
    }
    hostOsMapped_ = mapAt(fd_, IPC_HOSTOS_AREA_BASE, IPC_HOSTOS_AREA_SIZE, 0, error);
    poolMapped_ = hostOsMapped_ && mapAt(fd_, IPC_VRING_POOL_BASE, IPC_VRING_POOL_SIZE, kPoolOffset, error);
    void* mb = poolMapped_ ? mmap(nullptr, kMailboxBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, kMailboxOffset)
                           : MAP_FAILED;
    if (mb == MAP_FAILED) {
        if (poolMapped_) error = std::string("cannot map the mailbox page: ") + std::strerror(errno);
        unmap();
        return false;
    }
    mailbox_ = static_cast<MailboxSharedState*>(mb);
    path_ = path;
    return true;
}

bool SharedMemory::firmwareHoldsLock(int fd)
{
    struct flock whole{};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    whole.l_len = kFileBytes;
    return fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
}

// Only async-signal-safe calls: this runs in a fault handler.
bool SharedMemory::truncatedAt(std::uintptr_t address) const
{
    if (fd_ < 0 || !mailbox_) return false;
    auto inside = [address](std::uintptr_t base, std::uintptr_t bytes) { return address - base < bytes; };
    if (!inside(IPC_HOSTOS_AREA_BASE, IPC_HOSTOS_AREA_SIZE) && !inside(IPC_VRING_POOL_BASE, IPC_VRING_POOL_SIZE) &&
        !inside(reinterpret_cast<std::uintptr_t>(mailbox_), kMailboxBytes))
        return false;
    struct stat st;
    return fstat(fd_, &st) == 0 && st.st_size < static_cast<off_t>(kFileBytes);
}

void SharedMemory::clear()
{
    std::memset(reinterpret_cast<void*>(std::uintptr_t{IPC_HOSTOS_AREA_BASE}), 0, IPC_HOSTOS_AREA_SIZE);
    std::memset(reinterpret_cast<void*>(std::uintptr_t{IPC_VRING_POOL_BASE}), 0, IPC_VRING_POOL_SIZE);
    MailboxFifos(mailbox_).clear();
}

void SharedMemory::unmap()
{
    if (mailbox_) munmap(mailbox_, kMailboxBytes);
    if (poolMapped_) munmap(reinterpret_cast<void*>(std::uintptr_t{IPC_VRING_POOL_BASE}), IPC_VRING_POOL_SIZE);
    if (hostOsMapped_) munmap(reinterpret_cast<void*>(std::uintptr_t{IPC_HOSTOS_AREA_BASE}), IPC_HOSTOS_AREA_SIZE);
    if (fd_ >= 0) close(fd_);
    mailbox_ = nullptr;
    poolMapped_ = hostOsMapped_ = false;
    fd_ = -1;
}

namespace {
SharedMemory gShm;
}  // namespace

SharedMemory& sharedMemory()
{
    if (!gShm.mapped()) {
        const char* path = std::getenv("VORNET_IPC_SHM");
        std::string error;
        if (!gShm.map(path ? path : "", error)) {
            std::fprintf(stderr, "vornet: %s\n", error.c_str());
            std::exit(gShm.inUse() ? 2 : 3);
        }
    }
    return gShm;
}

const SharedMemory* sharedMemoryIfMapped() { return gShm.mapped() ? &gShm : nullptr; }

// Bounds of the image's table section, defined by the linker when the image has one.
extern "C" const char __start_ipc_resource_table[] __attribute__((weak));
extern "C" const char __stop_ipc_resource_table[] __attribute__((weak));

void loadResourceTable()
{
    const char* start = __start_ipc_resource_table;
    const char* stop = __stop_ipc_resource_table;
    if (!start || stop <= start) return;
    std::size_t bytes = static_cast<std::size_t>(stop - start);
    std::size_t room = IPC_HOSTOS_AREA_BASE + IPC_HOSTOS_AREA_SIZE - IPC_RSC_TABLE_ADDR;
    std::memcpy(reinterpret_cast<void*>(std::uintptr_t{IPC_RSC_TABLE_ADDR}), start,
                bytes < room ? bytes : room);
}

}  // namespace vsoc

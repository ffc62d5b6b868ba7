// The memory this core shares with the other cores, mapped at its fixed addresses from one
// file so that another process maps the same pages at the same addresses: the host-OS area
// (its rings, buffers and the resource table's loaded copy), the vring pool, and a page that
// holds the mailbox FIFOs. The file is the one named by VORNET_IPC_SHM, or an anonymous one.
//
// File layout: host-OS area at 0, the pool after it, the mailbox page last.
//
// The firmware holds an exclusive lock on the file's bytes for as long as it runs and starts it
// afresh (every page zero), so two firmwares never share one file; a client only maps what is
// there. Past the file's end lies one lock byte per processor, which the session acting as
// that processor holds, so that two sessions never drive one core's rings at once.
// A file cut short under a mapping faults on the lost pages: both sides check for that.
#pragma once

#include <cstdint>
#include <string>

#include "drv/ipc/soc/IpcSocMap.h"
#include "sim/ipc/MailboxFifos.h"

namespace vsoc {

class SharedMemory {
public:
    static constexpr std::uint32_t kPoolOffset = IPC_HOSTOS_AREA_SIZE;
    static constexpr std::uint32_t kMailboxOffset = kPoolOffset + IPC_VRING_POOL_SIZE;
    static constexpr std::uint32_t kMailboxBytes = 0x10000;
    static constexpr std::uint32_t kFileBytes = kMailboxOffset + kMailboxBytes;
    static constexpr std::uint32_t kSessionLockOffset = kFileBytes;   // + the processor's id
    static_assert(sizeof(MailboxSharedState) <= kMailboxBytes);

    SharedMemory() = default;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory();

    enum class Role { Firmware, Client };
    // Maps the three parts; `path` empty: an anonymous file. The firmware locks the file and
    // starts it afresh; a client needs it whole. False with a message when the file cannot be
    // opened, locked or mapped; inUse() then says whether another firmware holds it.
    bool map(const std::string& path, std::string& error, Role role = Role::Firmware);
    bool inUse() const { return inUse_; }
    // Whether a firmware holds the file open on `fd` (asked without taking any lock).
    static bool firmwareHoldsLock(int fd);
    // True when `address` lies in the mapped parts and the file no longer reaches it.
    bool truncatedAt(std::uintptr_t address) const;
    bool mapped() const { return mailbox_ != nullptr; }
    MailboxSharedState* mailboxState() const { return mailbox_; }
    const std::string& path() const { return path_; }
    // Zeroes the shared pages (a test's fresh start).
    void clear();

private:
    bool claim(const std::string& path, std::string& error);
    void unmap();
    std::string path_;
    int fd_ = -1;
    bool hostOsMapped_ = false;
    bool poolMapped_ = false;
    MailboxSharedState* mailbox_ = nullptr;
    bool inUse_ = false;
};

// The firmware's shared memory: named by VORNET_IPC_SHM, else anonymous. Mapped on first use; a
// failure to map is fatal (the firmware's addresses would be unusable): status 2 when another
// firmware holds the file, 3 otherwise.
SharedMemory& sharedMemory();
// The same, when it has been mapped; null before (a fault handler's question).
const SharedMemory* sharedMemoryIfMapped();

// The loader's step for the image's resource table: copies the image's table section, when
// the image has one, to its load address in the shared memory.
void loadResourceTable();

}  // namespace vsoc

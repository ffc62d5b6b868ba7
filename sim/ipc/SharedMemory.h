// The memory this core shares with the other cores, mapped at its fixed addresses from one
// file so that another process maps the same pages at the same addresses: the host-OS area
// (its rings, buffers and the resource table's loaded copy), the vring pool, and a page that
// holds the mailbox FIFOs. The file is the one named by VORNET_IPC_SHM, or an anonymous one.
//
// File layout: host-OS area at 0, the pool after it, the mailbox page last.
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
    static_assert(sizeof(MailboxSharedState) <= kMailboxBytes);

    SharedMemory() = default;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory();

    // Maps the three parts; `path` empty: an anonymous file. False with a message when the
    // file cannot be opened or the fixed addresses are taken.
    bool map(const std::string& path, std::string& error);
    bool mapped() const { return mailbox_ != nullptr; }
    MailboxSharedState* mailboxState() const { return mailbox_; }
    const std::string& path() const { return path_; }
    // Zeroes the shared pages (a test's fresh start).
    void clear();

private:
    void unmap();
    std::string path_;
    int fd_ = -1;
    bool hostOsMapped_ = false;
    bool poolMapped_ = false;
    MailboxSharedState* mailbox_ = nullptr;
};

// The shared memory of this process: named by VORNET_IPC_SHM, else anonymous. Mapped on first
// use; a failure to map is fatal (the firmware's addresses would be unusable).
SharedMemory& sharedMemory();

// The loader's step for the image's resource table: copies the image's table section, when
// the image has one, to its load address in the shared memory.
void loadResourceTable();

}  // namespace vsoc

// A client that attaches to a running firmware's shared memory from another process, as the
// host-OS core or as a pool core, and speaks messages to its endpoints. Kicks go into the
// shared mailbox FIFOs and wake the firmware through the shared memory's ".kick" file; the
// client polls its own FIFO and rings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/ipc/RemoteCore.h"
#include "sim/ipc/SharedMemory.h"

namespace vornet_tools {

class IpcClient : private vsoc::MailboxPort {
public:
    IpcClient();
    ~IpcClient() override;
    IpcClient(const IpcClient&) = delete;
    IpcClient& operator=(const IpcClient&) = delete;

    // Maps the file (waiting up to `waitSeconds` for a firmware to hold it), claims the core for
    // this session (refused while another session acts as it: two at once would break its
    // rings) and takes this core's ring as an earlier session left it, or lays it out; the
    // host-OS core then reports ready. The claim ends with the process. False with a message.
    bool attach(const std::string& shmPath, std::uint32_t procId, double waitSeconds, std::string& error);
    vsoc::RemoteCore& core() { return *core_; }
    // Takes what the firmware sent; false with a message once the firmware's process is gone.
    bool poll(std::vector<vsoc::PeerMessage>& out, std::string& error);
    bool firmwareAlive() const;

private:
    static bool firmwareHolds(const std::string& shmPath);
    bool claimCore(const std::string& shmPath, std::uint32_t procId, std::string& error);
    static bool processAlive(std::uint32_t pid);
    bool send(std::uint32_t word) override;
    bool receive(std::uint32_t& word) override;

    vsoc::SharedMemory shm_;
    vsoc::MailboxFifos fifos_;
    IpcSocMailboxPair pair_{};
    std::unique_ptr<vsoc::RemoteCore> core_;
    int kickFd_ = -1;
    int sessionFd_ = -1;   // holds this session's lock byte of the core
};

}  // namespace vornet_tools

// The services' tests on a running stack: the runner task has a descriptor session and reaches
// the daemon's listeners as a client of the stack's own address (the loop-back path), so each
// service meets real sockets on both ends. Every record a test registers is freed, and every
// client closed, before the stack stops.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvo/knl/Task.h"
#include "ossa/nettools/daemon/daemon.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/test/IpFixture.h"

namespace ossa_testing {

constexpr uint32_t kSessionPriority = 4;   // no other task of the running stack has it
constexpr uint32_t kSessionStack = 8192;
constexpr uint32_t kSettleMs = 200;          // long enough for sessions and tasks to end
constexpr int32_t kClientTimeoutSeconds = 20;

// Run-time tasks at priority p that have not ended.
inline int live_tasks_at(int p)
{
    int n = 0;
    for (auto t = zel_korvo_knl_Task_Object__first__S(); t; t = zel_korvo_knl_Task_Object__next__S(t))
        if (t->priority == p && t->mode != zel_korvo_knl_Task_Mode_TERMINATED) ++n;
    return n;
}

class DaemonTest : public IpStackTest {
protected:
    void SetUp() override
    {
        IpStackTest::SetUp();
        ASSERT_EQ(fdOpenSession(TaskSelf()), 1);
    }
    void TearDown() override
    {
        for (SOCKET s : clients) fdClose(s);
        for (void* h : records) DaemonFree(h);
        TaskSleep(kSettleMs);
        EXPECT_EQ(live_tasks_at(static_cast<int>(kSessionPriority)), 0) << "a daemon or session task outlived its record";
        fdCloseSession(TaskSelf());
        IpStackTest::TearDown();
    }

    // A record on any local address at the sessions' priority; kept for the clean-up.
    void* add(uint32_t type, uint32_t port, DAEMON_SESSION cb, uint32_t maxSpawn, uint32_t priority = kSessionPriority,
              uint32_t stack = kSessionStack)
    {
        void* h = DaemonNew(type, 0, port, cb, priority, stack, 0, maxSpawn);
        if (h) records.push_back(h);
        return h;
    }
    void free_record(void* h)
    {
        std::erase(records, h);
        DaemonFree(h);
    }

    SOCKET client(int type)
    {
        SOCKET s = OSSA_socket(AF_INET, type, 0);
        EXPECT_NE(s, INVALID_SOCKET);
        sockoptval::timeval32 tv = {kClientTimeoutSeconds, 0};
        OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        OSSA_setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        clients.push_back(s);
        return s;
    }
    static sockaddr_in ours(uint16_t port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = HNC16(port);
        a.sin_addr.s_addr = kOurIp;
        return a;
    }
    // A TCP connection to our own address; INVALID_SOCKET (and the error in fdError) when refused.
    SOCKET connect_to(uint16_t port)
    {
        SOCKET s = client(SOCK_STREAM);
        sockaddr_in a = ours(port);
        if (OSSA_connect(s, reinterpret_cast<sockaddr*>(&a), SOCKADDR_IN_LEN) == 0) return s;
        const int error = fdError();
        close(s);
        llEnter();
        fdint_seterror(error);
        llExit();
        return INVALID_SOCKET;
    }
    void close(SOCKET s)
    {
        std::erase(clients, s);
        fdClose(s);
    }
    // Reads until the stream ends (or fails); what came.
    static std::string read_all(SOCKET s)
    {
        std::string got;
        char buf[600];
        for (int n; (n = OSSA_recv(s, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
        return got;
    }

    std::vector<void*> records;
    std::vector<SOCKET> clients;
};

}  // namespace ossa_testing

// The JSON server's test client (JsonClient.h).
#include "apps/app_vornet_server/jsonserver/test/JsonClient.h"

#include "korvo/cfg/KorvoConfig.h"
#include "korvo/testing/KernelTest.h"
#include "ossa/os/osif.h"
#include "ossa/stack/fdt/fdt.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/test/StackFixture.h"

namespace json_test {
namespace {
// The stack's task hooks, for the sockets of the server's tasks and of the test's own.
korvo_testing::BeforeKernelStart installHooks([] {
    zel_korvo_knl_Task_hooks__A[ossa_testing::kStackHookSet] = OSSA_taskHookSet;
    OSSA_hookInit(ossa_testing::kStackHookSet);
});
}  // namespace

Client connectTo(uint32_t ip, uint16_t port, uint32_t receiveSeconds)
{
    SOCKET s = OSSA_socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return nullptr;
    sockoptval::timeval32 tv = {static_cast<int32_t>(receiveSeconds), 0};
    (void)OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = HNC16(port);
    a.sin_addr.s_addr = ip;
    if (OSSA_connect(s, reinterpret_cast<sockaddr*>(&a), SOCKADDR_IN_LEN) != 0) {
        fdClose(s);
        return nullptr;
    }
    return s;
}

void closeClient(Client c)
{
    fdClose(static_cast<SOCKET>(c));
}

bool sendAll(Client c, const std::string& bytes, bool wait)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const int n = OSSA_send(static_cast<SOCKET>(c), const_cast<char*>(bytes.data()) + done,
                                static_cast<int>(bytes.size() - done), wait ? 0 : MSG_DONTWAIT);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string receive(Client c, size_t size)
{
    std::string f(size, '\0');
    size_t done = 0;
    while (done < size) {
        const int n = OSSA_recv(static_cast<SOCKET>(c), f.data() + done, static_cast<int>(size - done), 0);
        if (n <= 0)
            return std::string();
        done += static_cast<size_t>(n);
    }
    return f;
}

void openSession()
{
    (void)fdOpenSession(TaskSelf());
}

}  // namespace json_test

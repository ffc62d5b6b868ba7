// The console's "test" command: self-tests of the stack's IPv4 socket interface. Each runs in
// the console task to its end and reports only by printing; some start child tasks that share
// the test's socket. Addresses are IPv4 in network order.
#pragma once

#include <cstdint>

extern "C" {
// The command word "test": tok[0] picks the test, tok[1] is its address when it takes one.
void ConCmdTest(int ntok, char* tok[]);

// Overall limit of "test multicast": the console comes back when no traffic arrives.
constexpr uint32_t CONTEST_MULTICAST_LIMIT_SECONDS = 20;

void EchoTest(uint32_t IPAddr);
void SendTest(uint32_t IPAddr);
void RaceTest(uint32_t IPAddr);
void ShutdownTest(uint32_t IPAddr);
void ReuseTest(uint32_t IPAddr);
void ConnectTest1(uint32_t IPAddr);
void ConnectTest2(uint32_t IPAddr);
void ConnectFlood(uint32_t IPAddr);
void TimeoutTest(void);
void MulticastTest(void);
void ConfigTest(void);
void ShutdownTest1(uint32_t IPAddr, int fClose);
void ShutdownTest2(uint32_t IPAddr, int fClose);
void ShareTest(uint32_t IPAddr);
void ShareRxTest(uint32_t IPAddr);
void StatusTest(uint32_t IPAddr);

// The background counter of "test counter": its count, and 1 once its task runs.
extern volatile uint32_t PollCount;
extern volatile uint32_t PollRunning;
}

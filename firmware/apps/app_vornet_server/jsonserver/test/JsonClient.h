// A client of the JSON server on the firmware's own stack, apart from the tests' SoC headers
// (the host's socket headers clash with the stack's names).
#pragma once

#include <cstdint>
#include <string>

namespace json_test {

using Client = void*;
inline constexpr uint32_t kReceiveSeconds = 5;
// A connection to the port of the address (network order) whose receives wait at most
// `receiveSeconds`; nullptr when refused.
Client connectTo(uint32_t ip, uint16_t port, uint32_t receiveSeconds = kReceiveSeconds);
void closeClient(Client c);
// False when the stack took not all of it; without `wait`, when it could not take it at once.
bool sendAll(Client c, const std::string& bytes, bool wait = true);
// `size` bytes, or an empty string when the connection ends or the time runs out first.
std::string receive(Client c, size_t size);
// The calling task's descriptor table.
void openSession();

}  // namespace json_test

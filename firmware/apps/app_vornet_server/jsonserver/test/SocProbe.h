// What the JSON server's tests read of the virtual SoC, apart from the tests' stack headers (the
// models' headers bring the host's socket headers, which clash with the stack's names).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace json_test {

// What the commands can change in the switch: the words of every lookup-table entry but the
// learned ones (ageable addresses, which come and go with traffic and aging), then of every
// policer.
std::vector<uint32_t> configuredSwitchState();
// Opens the console on a UART whose line stays inside the test (before the board's bring-up,
// which then leaves it there).
void openConsole();
// What the console sent since the last call.
std::string takeConsoleText();

}  // namespace json_test

// The console UART's line, connected to the host: transmitted characters go to the terminal
// (standard output), to a file, or to a pseudo-terminal; received characters come from the
// terminal's standard input or from the pseudo-terminal. Standard input is read only once the
// firmware has started the console UART, and no longer after its end; a pseudo-terminal is
// switched to raw mode so characters pass unchanged.
#pragma once

#include <string>

#include "sim/devices/uart/Uart.h"

namespace vsoc {

class UartConsole {
public:
    UartConsole() = default;
    ~UartConsole();
    UartConsole(const UartConsole&) = delete;
    UartConsole& operator=(const UartConsole&) = delete;

    // `where`: empty for the terminal, "pty" for a new pseudo-terminal, else a file name.
    // Returns false, with a message, when it cannot be opened.
    bool connect(Uart& uart, Scheduler& sched, const std::string& where, std::string& error);
    // The pseudo-terminal's name (empty without one).
    const std::string& ptyName() const { return ptyName_; }

private:
    void write(const char* data, std::size_t length);
    void startInput();
    void readInput();

    Uart* uart_ = nullptr;
    Scheduler* sched_ = nullptr;
    int outFd_ = 1;
    int inFd_ = 0;
    int ptySlave_ = -1;   // kept open so the master never sees a hang-up
    bool ownOut_ = false;
    bool reading_ = false;
    std::string ptyName_;
};

}  // namespace vsoc

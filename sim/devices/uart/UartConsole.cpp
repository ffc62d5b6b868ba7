// The console line on the host's file descriptors.
#include "sim/devices/uart/UartConsole.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vsoc {

UartConsole::~UartConsole()
{
    if (uart_ != nullptr) {
        uart_->setSink(nullptr);
        uart_->onFirstStart(nullptr);
    }
    if (reading_)
        sched_->removePoller(inFd_);
    if (ownOut_)
        close(outFd_);
    if (ptySlave_ >= 0)
        close(ptySlave_);
}

bool UartConsole::connect(Uart& uart, Scheduler& sched, const std::string& where, std::string& error)
{
    uart_ = &uart;
    sched_ = &sched;
    if (where == "pty") {
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
            error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
            return false;
        }
        ptyName_ = ptsname(master);
        ptySlave_ = open(ptyName_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (ptySlave_ >= 0 && tcgetattr(ptySlave_, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(ptySlave_, TCSANOW, &raw);
        }
        outFd_ = inFd_ = master;
        ownOut_ = true;
    } else if (!where.empty()) {
        outFd_ = open(where.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (outFd_ < 0) {
            error = "cannot open the console file '" + where + "': " + std::strerror(errno);
            return false;
        }
        ownOut_ = true;
    }
    uart.setSink([this](const char* data, std::size_t length) { write(data, length); });
    uart.onFirstStart([this] { startInput(); });
    return true;
}

// A reader that went away loses the output; the firmware goes on.
void UartConsole::write(const char* data, std::size_t length)
{
    while (length > 0) {
        ssize_t n = ::write(outFd_, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

void UartConsole::startInput()
{
    if (reading_)
        return;
    reading_ = true;
    sched_->addPoller(inFd_, POLLIN, [this](short) { readInput(); });
}

// The end of the input (or an error) ends reading: a closed standard input must not keep
// waking the CPU.
void UartConsole::readInput()
{
    char buf[256];
    ssize_t n = read(inFd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        sched_->removePoller(inFd_);
        reading_ = false;
        return;
    }
    uart_->receiveFromHost(buf, static_cast<std::size_t>(n));
}

}  // namespace vsoc

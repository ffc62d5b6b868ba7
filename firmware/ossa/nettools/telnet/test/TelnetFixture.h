// Telnet clients on the loop-back path: a raw connection to a telnet record of the daemon,
// read until an expected text arrives.
#pragma once

#include <string>

#include "ossa/nettools/daemon/test/DaemonFixture.h"
#include "ossa/nettools/telnet/telnet.h"

namespace ossa_testing {

const std::string kOffers = "\xff\xfb\x01\xff\xfb\x03";   // IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD

class TelnetClientTest : public DaemonTest {
protected:
    static constexpr uint16_t kPort = 2323;

    // The service on every local address through TelnetOpen, kept for the clean-up.
    void open_service(TELNET_CALLBACK cb, int maxCon = 2)
    {
        NTARGS args{};
        args.CallMode = 2;
        params = {maxCon, kPort, cb};
        void* h = TelnetOpen(&args, &params);
        ASSERT_NE(h, nullptr);
        records.push_back(h);
        TaskSleep(1);   // the daemon's pass makes the listener
    }
    static bool send_text(SOCKET s, const std::string& text)
    {
        return OSSA_send(s, const_cast<char*>(text.data()), static_cast<int>(text.size()), 0) ==
               static_cast<int>(text.size());
    }
    // Everything read until the text ends with want; what came and a note when it never did.
    static std::string read_until(SOCKET s, const std::string& want)
    {
        std::string got;
        char c;
        while (!got.ends_with(want)) {
            if (OSSA_recv(s, &c, 1, 0) != 1) return got + "<ended before: " + want + ">";
            got += c;
        }
        return got;
    }

    NTPARAM_TELNET params{};
};

}  // namespace ossa_testing

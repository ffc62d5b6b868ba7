// A secure proxy with the controller's model behind it, mapped at their addresses, and the
// firmware's side of an exchange written out plainly: the record's words into the transmit
// window, the last word to send, then the response read from the receive window.
#pragma once

#include <cstring>
#include <map>
#include <span>
#include <vector>

#include "SocFixture.h"
#include "drv/pavclient/src/PavclientRmMsg.h"
#include "sim/devices/control/DeviceManager.h"
#include "sim/devices/control/SecureProxy.h"
#include "vsoc/Bus.h"

namespace vsoc::test {

inline const SecureProxyHost& kNonSecure = kThisCoreHosts[0];
inline const SecureProxyHost& kSecure = kThisCoreHosts[1];

class ControllerTest : public SocTest {
protected:
    void SetUp() override
    {
        SocTest::SetUp();
        proxy.map(soc.bus);
        soc.interrupts = &lines;
    }
    void TearDown() override
    {
        proxy.unmap(soc.bus);
        SocTest::TearDown();
    }

    static std::uint32_t window(unsigned thread)
    {
        return SecureProxy::kDataBase + thread * SecureProxy::kPageSize + SecureProxy::kWindowOffset;
    }
    static std::uint32_t status(unsigned thread)
    {
        return vsoc_rd32(SecureProxy::kStatusBase + thread * SecureProxy::kPageSize);
    }
    std::uint32_t lastWord() const { return proxy.windowBytes() - 4; }

    // A record of type `type` from `host`, its fields zero, with the next sequence number.
    template <class Record>
    Record make(std::uint16_t type, const SecureProxyHost& host = kNonSecure,
                std::uint32_t flags = ZELPAV_FLAG_REQ_ACK_WHEN_DONE)
    {
        Record r{};
        r.hdr = zelpav_header{type, host.hostId, nextSeq++, flags};
        return r;
    }

    void send(const SecureProxyHost& host, std::span<const std::uint8_t> record)
    {
        std::vector<std::uint8_t> message(host.secure ? 4 : 0, 0);   // zero secure header
        message.insert(message.end(), record.begin(), record.end());
        message.resize((message.size() + 3) / 4 * 4, 0);
        for (std::size_t at = 0; at < message.size(); at += 4) {
            std::uint32_t word;
            std::memcpy(&word, &message[at], 4);
            vsoc_wr32(window(host.txThread) + static_cast<std::uint32_t>(at), word);
        }
        if (message.size() < proxy.windowBytes())
            vsoc_wr32(window(host.txThread) + lastWord(), 0);
    }

    template <class Record>
    void sendRecord(const Record& r, const SecureProxyHost& host = kNonSecure)
    {
        send(host, std::span(reinterpret_cast<const std::uint8_t*>(&r), sizeof r));
    }

    // The head message of the host's receive thread (its whole window, secure header
    // removed), consumed by reading the last word.
    std::vector<std::uint8_t> receive(const SecureProxyHost& host)
    {
        std::vector<std::uint8_t> bytes(proxy.windowBytes());
        for (std::uint32_t at = 0; at < bytes.size(); at += 4) {
            std::uint32_t word = vsoc_rd32(window(host.rxThread) + at);
            std::memcpy(&bytes[at], &word, 4);
        }
        if (host.secure)
            bytes.erase(bytes.begin(), bytes.begin() + 4);
        return bytes;
    }

    template <class Response>
    Response receiveAs(const SecureProxyHost& host = kNonSecure)
    {
        Response resp{};
        std::vector<std::uint8_t> bytes = receive(host);
        std::memcpy(&resp, bytes.data(), sizeof resp);
        return resp;
    }

    // Sends the record and returns the response as `Response` (zero when none came).
    template <class Response = zelpav_msg_rm_header_resp, class Record>
    Response exchange(const Record& r, const SecureProxyHost& host = kNonSecure)
    {
        sendRecord(r, host);
        if ((status(host.rxThread) & SecureProxy::kStatusCountMask) == 0) {
            ADD_FAILURE() << "no response to type 0x" << std::hex << r.hdr.type;
            return Response{};
        }
        return receiveAs<Response>(host);
    }

    template <class Response>
    static bool acked(const Response& r)
    {
        return (r.hdr.flags & ZELPAV_FLAG_RESP_ACK) != 0;
    }

    SecureProxy proxy;
    DeviceManager dm{proxy};
    RecordingLines lines;
    std::uint8_t nextSeq = 1;
};

}  // namespace vsoc::test

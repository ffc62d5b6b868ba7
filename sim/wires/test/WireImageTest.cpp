// An image whose wires cannot be set up ends before the firmware runs, with a message naming
// the port and the cause, and status 2.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim/wires/test/WireFixture.h"

namespace vsoc::test {
namespace {

// How a run of the image ended: its exit status, or 128 plus the signal's number if a signal
// killed it, or -1 if no pipe could be made; err is all it wrote to stderr.
struct Ended {
    int status;
    std::string err;
};

Ended runImage(std::vector<std::string> args)
{
    // Goes in before the pointers are taken below, since an insertion moves the strings.
    args.insert(args.begin(), VSOC_BOOT_IMAGE);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {-1, "no pipe"};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        execv(argv[0], argv.data());
        // Reached only if execv failed: _exit keeps the forked copy of the test from running exit
        // handlers, and 127 fails the callers' status checks.
        _exit(127);
    }
    // While the parent held a write end, the read loop would never see the end of the file.
    close(pipeFds[1]);
    std::string err;
    char buf[512];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;)
        err.append(buf, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int raw = 0;
    // Waits only after the pipe is drained: a child blocked on a full pipe would never end.
    waitpid(pid, &raw, 0);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), err};
}

TEST(WireImage, WiresThatCannotBeSetUpEndTheImageWithStatus2)
{
    std::uint16_t taken = 0;
    // Stays open until all cases have run, so that the second one finds its local port in use.
    int holder = loopbackUdpSocket(taken);
    std::string port = std::to_string(taken);
    char tmpl[] = "/tmp/vornet-wire-image.XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string shared = dir + "/both.pcap";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // In the last case 'dir/./both.pcap' differs as text from 'dir/both.pcap' but is the same
    // file, so comparing the names as given would miss it.
    const Case cases[] = {
        {{"--wire", "9=user"}, "vornet: option '--wire': '9' is not a MAC port (0 to 7)"},
        {{"--wire", "0=udp:" + port + ":127.0.0.1:9"},
         "vornet: port 0: udp tunnel to 127.0.0.1:9: cannot bind local port " + port},
        {{"--pcap", "1=/nonexistent-dir/p.pcap"},
         "vornet: port 1: cannot open the capture file '/nonexistent-dir/p.pcap'"},
        {{"--pcap", "1=" + shared, "--pcap", "4=" + shared}, "vornet: port 4: the capture file '" + shared + "' is port 1's"},
        {{"--pcap", "1=" + shared, "--pcap", "4=" + dir + "/./both.pcap"},
         "vornet: port 4: the capture file '" + dir + "/./both.pcap' is port 1's"},
    };
    for (const Case& c : cases) {
        Ended e = runImage(c.args);
        EXPECT_EQ(e.status, 2) << c.error;
        EXPECT_NE(e.err.find(c.error), std::string::npos) << e.err;
    }
    close(holder);
    unlink(shared.c_str());
    rmdir(dir.c_str());
}

// At its stop the image reports each port's drops that are not zero: here datagrams from a
// sender that is not the tunnel's peer.
TEST(WireImage, TheImageReportsItsWiresDropsAtItsStop)
{
    std::uint16_t local = freeUdpPort();
    std::atomic<bool> done{false};
    std::thread stranger([&] {
        std::uint16_t own = 0;
        int fd = loopbackUdpSocket(own);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(local);
        // The image binds its port at a moment unknown here, so sending repeats until the image
        // has ended; a datagram sent too early is simply lost.
        while (!done) {
            (void)sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close(fd);
    });
    Ended e = runImage({"--time", "real", "--stop-after", "1", "--wire",
                        "3=udp:" + std::to_string(local) + ":127.0.0.1:" + std::to_string(freeUdpPort())});
    done = true;
    stranger.join();
    EXPECT_EQ(e.status, 0);
    // The count depends on timing, so the match stops just before it.
    EXPECT_NE(e.err.find("vornet: port 3 wire drops: rxForeign "), std::string::npos) << e.err;
    EXPECT_EQ(e.err.find("port 0 wire drops"), std::string::npos) << e.err;
}

}  // namespace
}  // namespace vsoc::test

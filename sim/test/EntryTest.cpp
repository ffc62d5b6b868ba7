// The SoC's process entry, seen from outside: a minimal image run as a child process with a
// command line and a scenario, checked by its exit status and what it printed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

namespace vsoc::test {
namespace {

struct Outcome {
    int status;   // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `whileRunning` gets the child's pid and the path of its standard output.
Outcome runImage(const char* scenario, std::vector<std::string> args,
                 const std::function<void(pid_t, const std::string&)>& whileRunning = {})
{
    std::string dir = testing::TempDir();
    std::string outPath = dir + "vsoc_image_out_" + std::to_string(getpid());
    std::string errPath = dir + "vsoc_image_err_" + std::to_string(getpid());
    args.insert(args.begin(), VSOC_BOOT_IMAGE);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        setenv("VSOC_SCENARIO", scenario, 1);
        dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (whileRunning)
        whileRunning(pid, outPath);
    int raw = 0;
    waitpid(pid, &raw, 0);
    Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), slurp(outPath),
              slurp(errPath)};
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return o;
}

TEST(Entry, ImageRunsAsItsCommandLineAndScenarioSay)
{
    struct Case {
        const char* scenario;
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"idle", {"--time", "fast", "--stop-after", "10"}, 0, "", ""},
        {"idle", {"--time", "fast"}, 3, "", "the CPU waits for an interrupt that can never come"},
        {"idle", {"--bogus"}, 2, "", "vornet: unknown option '--bogus'\nTry '"},
        {"idle", {"--time", "slow"}, 2, "", "vornet: option '--time' takes"},
        {"idle", {"--host-channel", "/nonexistent/dir/file"}, 2, "", "cannot open the host channel"},
        {"idle", {"--help"}, 0, "Usage: ", ""},
        {"return", {"--time", "fast"}, 5, "", ""},
        {"segv", {}, 134, "", "vsoc: data abort at 0x00000010"},
        {"dabt", {}, 7, "dfar=0x00000010 write frame=1 pc-in-store=1 sp-on-boot-stack=1", ""},
        {"pabt", {}, 8, "ifar=0x00000020 pc=0x00000020", ""},
        {"undef", {}, 134, "", "vsoc: undefined instruction"},
    };
    for (const Case& c : cases) {
        Outcome o = runImage(c.scenario, c.args);
        SCOPED_TRACE(std::string(c.scenario) + " " + (c.args.empty() ? "" : c.args[0]));
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    }
}

TEST(Entry, HostChannelTakesAtMost256BytesACall)
{
    std::string path = testing::TempDir() + "vsoc_channel_" + std::to_string(getpid());
    Outcome o = runImage("host", {"--host-channel", path});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(slurp(path), std::string(256, 'x'));
    EXPECT_EQ(o.out, "");
    unlink(path.c_str());
}

// The image says "ready" once its handlers are installed; the limit is a guard against a child
// that never does, not a timing test.
void terminateWhenReady(pid_t pid, const std::string& out)
{
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (slurp(out).empty() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGTERM);
}

TEST(Entry, TerminationSignalStopsTheFirmwareWithItsStatus)
{
    Outcome o = runImage("ready", {"--time", "real", "--stop-after", "1000"}, terminateWhenReady);
    EXPECT_EQ(o.out, "ready\n");
    EXPECT_EQ(o.status, 128 + SIGTERM) << o.err;
}

// The signal comes while firmware code runs on its own stack: the handler's frame stays off it
// (a small task stack would otherwise be overrun, and the memory below it with it).
TEST(Entry, TerminationSignalLeavesTheRunningFirmwareStackAlone)
{
    Outcome o = runImage("signal", {"--time", "real", "--stop-after", "1000"});
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 128 + SIGTERM) << o.err;
}

}  // namespace
}  // namespace vsoc::test

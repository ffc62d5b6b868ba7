// Test helpers for the board utilities: what the application printed, wherever it went (the
// trace ring before the console opens, the console UART after), and a step run until it
// finishes or is held in a failed application assertion.
#pragma once

#include <string>

#include "drv/uart/test/UartFixture.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "korvo/testing/TraceCapture.h"
#include "oku/src/OkuSocMap.h"

namespace board_utils_test {

// The console UART's line, kept here instead of reaching the host's terminal.
inline std::string gConsoleLine;
inline korvo_testing::BeforeKernelStart gCaptureConsole([] {
    uart_test::model(OKU_SOC_UART_CONSOLE_INSTANCE).setSink([](const char* data, std::size_t length) {
        gConsoleLine.append(data, length);
    });
});

class PrintCapture {
public:
    PrintCapture() { (void)text(); }
    // The trace ring's text, then the console's (line ends as the program wrote them), since
    // the last call.
    std::string text()
    {
        (void)uart_test::line(OKU_SOC_UART_CONSOLE_INSTANCE);   // lets the transmit FIFO drain
        std::string out = trace_.text();
        for (char c : gConsoleLine)
            if (c != '\r')
                out += c;
        gConsoleLine.clear();
        trace_ = korvo_testing::TraceCapture();
        return out;
    }

private:
    korvo_testing::TraceCapture trace_;
};

// Runs `step` in a task above the test's runner; true when it is held in a failed assertion a
// few ticks later. A held task is made inactive (never resumed), so the next test starts clean;
// the assertion's wait flag belongs to the file under test and stays set.

inline void (*gStep)() = nullptr;
inline bool gStepDone = false;
inline zel_korvo_knl_Task_Handle gStepTask = nullptr;

inline bool heldInAssertion(void (*step)())
{
    gStep = step;
    gStepDone = false;
    // The watcher sleeps first, so it is waiting before the step may start spinning.
    korvo_testing::start_task(4, [](qel_UArg, qel_UArg) {
        zel_korvo_knl_Task_sleep__E(5);
        if (!gStepDone)
            (void)zel_korvo_knl_Task_setPri__E(gStepTask, -1);
    });
    korvo_testing::start_task(3, [](qel_UArg, qel_UArg) {
        gStepTask = zel_korvo_knl_Task_self__E();
        gStep();
        gStepDone = true;
    });
    zel_korvo_knl_Task_sleep__E(10);
    return !gStepDone;
}

}  // namespace board_utils_test

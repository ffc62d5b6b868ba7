// The application's hooks on a booted kernel: the packet DMA driver's print hook writes each
// text unchanged. (The load monitor's post-update function is tested with the CPU-load service.)
#include <gtest/gtest.h>

#include <string>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "korvo/testing/TraceCapture.h"

namespace {

using korvo_testing::TraceCapture;

TEST(AnvlAppUtilsPrintText, ADriverTextGoesToTheTraceRingUnchangedAndCutTo199Characters)
{
    TraceCapture trace;
    AnvlAppUtils_printText("50%s %d\n");
    EXPECT_EQ(trace.text(), "50%s %d\n");
    const std::string longText(300, 'y');
    TraceCapture cut;
    AnvlAppUtils_printText(longText.c_str());
    EXPECT_EQ(cut.text(), std::string(AnvlAppUtils_printMaxChars, 'y'));
}

}  // namespace

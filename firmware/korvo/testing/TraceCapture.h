// Reads what the firmware printed into the trace ring since a capture began.
#pragma once

#include <string>

#include "qel/runtime/SysMin.h"

namespace korvo_testing {

class TraceCapture {
public:
    TraceCapture() : start_(qel_runtime_SysMin_Module__state__V.outidx) {}

    std::string text() const
    {
        const auto& ring = qel_runtime_SysMin_Module__state__V;
        std::string out;
        for (qel_UInt i = start_; i != ring.outidx; i = (i + 1) % qel_runtime_SysMin_bufSize__C)
            out += ring.outbuf[i];
        return out;
    }

private:
    qel_UInt start_;
};

}  // namespace korvo_testing

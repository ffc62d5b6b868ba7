// The wires of the switch's eight MAC ports, set up from the command line before the firmware
// runs. Every port has a wire, with no cable unless --wire names a back-end for it, so a
// port's model attaches to any port the same way: `wires().port(n).attach(this)`.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "sim/wires/Wire.h"
#include "sim/wires/WireOptions.h"

namespace vsoc {

class Wires {
public:
    explicit Wires(Scheduler& sched);

    // Opens each port's back-end, capture and impairment; false, with a message naming the
    // port, when one cannot be opened (what was opened stays open until close()).
    bool open(const WireOptions& options, std::string& error);
    void close();

    Wire& port(unsigned n) { return *ports_.at(n); }
    // One line per port that dropped frames, with its non-zero drop counters, and what the
    // back-ends add at exit.
    std::string dropReport() const;

private:
    Scheduler& sched_;
    std::array<std::unique_ptr<Wire>, kWirePorts> ports_;
};

// The image's wires, on the SoC's scheduler.
Wires& wires();

}  // namespace vsoc

// An I2C controller: master transfers on a bus of modelled devices, slave mode towards an
// external master that tests drive, and the registers of the firmware's I2C register layer.
//
// Modelled:
// - registers SYSC (soft reset: everything back to power-on, SYSS reset-done a short time
//   later), IRQSTATUS_RAW / IRQSTATUS (write 1 to clear; the masked view), IRQENABLE_SET /
//   IRQENABLE_CLR, BUF (FIFO clear bits), CNT (reads the bytes still to move while a transfer
//   runs), DATA (8-byte transmit and receive FIFOs), CON (start and stop clear themselves),
//   OA..OA3, SA, PSC, SCLL, SCLH (stored for the clock checks), SYSTEST, BUFSTAT;
// - master transfers: a start (CON with master and start) raises bus busy and addresses SA;
//   a device that does not answer raises no-acknowledge (with access ready: the transfer is
//   over) and leaves the bus held for software's stop. A transmitter moves one FIFO byte per
//   bus step to the device (a byte it refuses ends the transfer the same way);
//   a receiver takes one byte per step from the device into the FIFO, the next one after
//   software read the last. After CNT bytes register-access-ready rises; with a stop asked for
//   (with the start, or later) the stop follows: bus busy falls, bus free and access ready rise.
//   A start on a bus still held is a repeated start. Transmit ready (room in the FIFO and
//   bytes still to write), receive ready (bytes in the FIFO) and bus busy are levels that
//   clearing does not remove;
// - slave mode (enabled, not master): an external master's access, phases joined by repeated
//   starts and ended by a stop, to an own address: addressed-as-slave at each start, received
//   bytes one at a time through the FIFO (the master waits while it is full), bytes the master
//   reads taken from the transmit FIFO (transmit ready while it waits for one; a phase that
//   left the FIFO empty raises transmit underflow), access ready at the end of each phase,
//   bus free at the stop;
// - a level interrupt line while IRQSTATUS is not 0: a fixed line, or the one the
//   device-management controller routed the controller's event to for this core;
// - the bus lines through SYSTEST in test mode (SCL driven from the register, clock pulses
//   counted), a trace of the bus conditions and bytes;
// - fault switches: SDA held low (released after a number of SCL pulses, or never), SCL held
//   low, the bus held by another master (starts lose arbitration, the bus never frees), the
//   next start losing arbitration (the bus busy until the other master's stop a step later,
//   then bus free and access ready), bus steps that never
//   complete, a soft reset that never completes.
// Left out: real bus timing (a step is kStepNanos whatever the dividers say), 10-bit address
// details beyond matching, FIFO thresholds, DMA requests, wake-up, general call.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "sim/devices/BoundedLog.h"
#include "sim/devices/control/DeviceManager.h"
#include "sim/devices/board/I2cTarget.h"
#include "sim/devices/RegisterTable.h"

namespace vsoc {

class I2cController {
public:
    static constexpr Nanos kStepNanos = 100;
    static constexpr Nanos kResetNanos = 100;
    static constexpr std::uint32_t kFifoDepthCode = 0;
    static constexpr std::size_t kFifoBytes = 8u << kFifoDepthCode;

    struct BusEvent {
        enum Kind { Start, RepeatedStart, Stop, Written, Read, NoAck };
        Kind kind;
        std::uint16_t value;   // address and direction (bit 0: read) at a start, else the byte
        bool operator==(const BusEvent&) const = default;
    };

    struct Faults {
        bool sdaStuck = false;
        unsigned sdaReleaseClocks = 0;   // SCL pulses that release a stuck SDA; 0: never
        bool sclStuck = false;
        bool busHeldByOther = false;
        bool loseNextArbitration = false;
        bool stepsStall = false;
        bool resetNeverDone = false;
    };

    // One phase of an external master's access to this controller in slave mode.
    struct MasterPhase {
        bool reads = false;
        std::vector<std::uint8_t> bytes;   // the master writes these
        unsigned count = 0;                // or reads this many
    };

    // Interrupt on a fixed line.
    I2cController(const char* name, Scheduler& sched, InterruptInputs& interrupts, unsigned line);
    // Interrupt on the line the controller routed (deviceId, eventIndex) to host `hostId`.
    I2cController(const char* name, Scheduler& sched, InterruptInputs& interrupts,
                  const DeviceManager& router, std::uint16_t deviceId, std::uint16_t eventIndex,
                  std::uint16_t hostId);
    ~I2cController();

    void attach(Bus& bus, std::uint32_t base);
    void connect(I2cTarget& target) { targets_.push_back(&target); }
    void disconnect(I2cTarget& target) { std::erase(targets_, &target); }
    void disconnectAll() { targets_.clear(); }

    void setFaults(const Faults& f) { faults_ = f; }
    void resetFaults() { faults_ = Faults{}; }
    const std::vector<BusEvent>& trace() const { return trace_.entries(); }
    void clearTrace() { trace_.clear(); }
    unsigned sclPulses() const { return sclPulses_; }
    std::uint32_t psc() const { return psc_; }
    std::uint32_t scll() const { return scll_; }
    std::uint32_t sclh() const { return sclh_; }
    std::uint32_t con() const { return con_; }
    std::uint32_t enabledInterrupts() const { return enable_; }
    bool lineAsserted() const { return assertedLine_ >= 0; }
    // Back to power-on, the trace and counters cleared (for tests).
    void powerOn();

    void externalMaster(std::uint16_t address, std::vector<MasterPhase> phases);
    bool externalMasterDone() const { return slave_.state == SlaveState::Done; }
    bool externalMasterNacked() const { return slave_.nacked; }
    const std::vector<std::uint8_t>& readByExternalMaster() const { return slave_.read; }

private:
    enum class Phase { Idle, Address, Transmit, Receive, Held, LostArbitration };
    enum class SlaveState { None, Address, Data, Done };
    struct Slave {
        SlaveState state = SlaveState::None;
        std::uint16_t address = 0;
        std::vector<MasterPhase> phases;
        std::size_t phase = 0, byte = 0;
        std::vector<std::uint8_t> read;
        bool nacked = false;
    };

    static const Register<I2cController> kRegisters[];

    std::uint32_t raw() const;
    bool busBusy() const;
    bool transmitReady() const;
    std::size_t toWrite() const;
    bool slaveMode() const;
    std::uint32_t readSysTest() const;
    void writeSysc(std::uint32_t v);
    void writeStatus(std::uint32_t v);
    void writeBuf(std::uint32_t v);
    std::uint32_t readData();
    void writeData(std::uint32_t v);
    void writeCon(std::uint32_t v);
    void writeSysTest(std::uint32_t v);
    std::uint32_t readBufStat() const;

    void start(bool read);
    void requestStop();
    void stopNow();
    void endOfCount();
    void kick();
    void step();
    void masterStep();
    void slaveStep();
    void slavePhaseEnd();
    I2cTarget* find(std::uint16_t address) const;
    void updateLine();
    int currentLine() const;

    const char* name_;
    Scheduler& sched_;
    InterruptInputs& interrupts_;
    int fixedLine_ = -1;
    const DeviceManager* router_ = nullptr;
    std::uint16_t deviceId_ = 0, eventIndex_ = 0, hostId_ = 0;
    int assertedLine_ = -1;

    std::vector<I2cTarget*> targets_;
    Faults faults_;
    std::uint32_t sysc_ = 0, latched_ = 0, enable_ = 0, buf_ = 0, cnt_ = 0, con_ = 0, sa_ = 0;
    std::uint32_t oa_[4] = {}, psc_ = 0, scll_ = 0, sclh_ = 0, systest_ = 0;
    std::deque<std::uint8_t> tx_, rx_;
    Phase phase_ = Phase::Idle;
    bool reading_ = false, stopPending_ = false, busHeld_ = false;
    std::size_t remaining_ = 0;
    I2cTarget* target_ = nullptr;
    Nanos resetDoneAt_ = 0;
    unsigned sclPulses_ = 0, pulsesWhileStuck_ = 0;
    BoundedLog<BusEvent> trace_;
    Slave slave_;
    Event step_;
    RegisterWindow<I2cController> window_;
    BusMapping mapping_;
};

}  // namespace vsoc

// What a fuzz target provides and what the harness gives it. A target runs the firmware's own
// code on outside input: its start-up runs in main before the kernel starts (as the board
// support would), and each input runs in the harness's runner task on the booted kernel, in
// fast virtual time. Whatever state an input leaves behind, the target puts right at its end,
// so that every input starts from the same place.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <span>

namespace vornet_fuzz {

// Provided by each target.
void startUp();                                  // in main, before the kernel starts
void runInput(std::span<const uint8_t> input);   // in the runner task, once per input

// A broken invariant found by a target: says what, then aborts, so that libFuzzer keeps the
// input as a crash.
[[noreturn]] void fail(const char* what);

// The input as a stream of bytes. Past its end every byte reads 0, so a short input is a
// valid one.
class Input {
public:
    explicit Input(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool empty() const { return at_ >= bytes_.size(); }
    uint8_t byte() { return empty() ? 0 : bytes_[at_++]; }
    // Copies `count` bytes; those the input lacks are 0.
    void copy(uint8_t* to, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            to[i] = byte();
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

}  // namespace vornet_fuzz

#pragma once

// One seeded run of the engine against the stand-in host: presses, edits,
// what the user does in Pro Tools, faults, host events and the program
// quit or killed, one at a time, each checked against a model of what must
// hold once it has settled.
#include <cstdint>
#include <string>
#include <vector>

namespace chaos {

struct RunResult {
    bool ok = true;
    // What broke, with the step that broke it; empty when ok.
    std::string failure;
    int steps_done = 0;
    // One line per step, enough to tell what the seed did.
    std::vector<std::string> log;
};

RunResult run_seed(std::uint64_t seed, int steps);

} // namespace chaos

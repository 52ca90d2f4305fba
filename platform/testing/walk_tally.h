// How often each outcome came up in a walk, and the one line that shows it in
// the test log, so that a reader sees which outcomes the walk reached.
#pragma once

#include <map>
#include <string>

namespace platform::testing {

// Outcome text to the number of runs that ended with it.
using WalkTally = std::map<std::string, int>;

// Prints "WALK, SCENARIO: N runs: OUTCOME COUNT; ..." on standard output.
void PrintTally(const std::string& walk, const std::string& scenario, const WalkTally& tally);

}  // namespace platform::testing

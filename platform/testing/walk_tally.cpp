/*
 * Sums the counts first, because the total precedes them on the line; the map's order then lists
 * outcomes sorted, so equal tallies print alike.
 */
#include "platform/testing/walk_tally.h"

#include <cstdio>

namespace platform::testing {

void PrintTally(const std::string& walk, const std::string& scenario, const WalkTally& tally) {
    int runs = 0;
    for (const auto& entry : tally) runs += entry.second;
    std::printf("%s, %s: %d runs:", walk.c_str(), scenario.c_str(), runs);
    for (const auto& [outcome, count] : tally) std::printf(" %s %d;", outcome.c_str(), count);
    std::printf("\n");
}

}  // namespace platform::testing

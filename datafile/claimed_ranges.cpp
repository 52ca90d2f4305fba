/*
 * Keeps disjoint half-open ranges in a map by start, so that checking the two neighbours of a
 * position finds any overlap.
 */
#include "datafile/claimed_ranges.h"

#include <algorithm>

namespace datafile {

bool ClaimedRanges::Claim(std::uint32_t start, std::uint32_t length) {
    std::uint64_t end = std::uint64_t{start} + length;
    if (end > UINT32_MAX + std::uint64_t{1}) return false;
    // An empty range succeeds even inside a taken one and is not recorded.
    if (length == 0) return true;
    auto next = ends_.lower_bound(start);
    if (next != ends_.end() && next->first < end) return false;
    // With [10, 20) taken, a claim at 20 passes and one at 19 fails.
    if (next != ends_.begin() && std::prev(next)->second > start) return false;
    ends_.emplace_hint(next, start, end);
    return true;
}

std::uint32_t ClaimedRanges::FreeRun(std::uint32_t at, std::uint32_t limit) const {
    auto next = ends_.upper_bound(at);
    if (next != ends_.begin() && std::prev(next)->second > at) return 0;
    if (next == ends_.end()) return limit;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, next->first - at));
}

}  // namespace datafile

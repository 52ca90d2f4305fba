// Byte ranges of an archive that a walk has already taken as its own, so that
// a part reached a second time (shared or looping) is recognised as damage.
#pragma once

#include <cstdint>
#include <map>

namespace datafile {

class ClaimedRanges {
  public:
    // Takes [start, start + length); false when any of it is taken already
    // or when it passes 2^32.
    bool Claim(std::uint32_t start, std::uint32_t length);
    // How many bytes from `at` on, up to `limit`, nobody has taken.
    std::uint32_t FreeRun(std::uint32_t at, std::uint32_t limit) const;

  private:
    std::map<std::uint32_t, std::uint64_t> ends_;  // start -> end, disjoint
};

}  // namespace datafile

// Counts the allocations of the data file layer and refuses chosen ones:
// both the image memory seam and `new (std::nothrow)` (handle holders,
// archive records), numbered together in the order they happen. The
// executable must link the nothrow_new_failure library.
#pragma once

#include "platform/testing/nothrow_new_failure.h"

namespace datafile::testing {

class LayerAllocationFailure {
  public:
    // Counts from zero, refusing nothing, until Refuse is called.
    LayerAllocationFailure();
    ~LayerAllocationFailure();
    LayerAllocationFailure(const LayerAllocationFailure&) = delete;
    LayerAllocationFailure& operator=(const LayerAllocationFailure&) = delete;

    // Refuses allocation `nth` (1-based), and every later one when `persistent`.
    void Refuse(int nth, bool persistent) { counter_.Refuse(nth, persistent); }
    int Allocations() const { return counter_.Allocations(); }
    int Refused() const { return counter_.Refused(); }

  private:
    platform::testing::NothrowNewFailure counter_;
};

}  // namespace datafile::testing

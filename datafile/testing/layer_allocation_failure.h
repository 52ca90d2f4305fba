// Counts the allocations of the data file layer and refuses chosen ones:
// both the image memory seam and `new (std::nothrow)` (handle holders,
// archive records), numbered together in the order they happen. The
// executable must link platform/testing/nothrow_new_failure.cpp.
#pragma once

namespace datafile::testing {

class LayerAllocationFailure {
  public:
    // Counts from zero, refusing nothing, until Refuse is called.
    LayerAllocationFailure();
    ~LayerAllocationFailure();
    LayerAllocationFailure(const LayerAllocationFailure&) = delete;
    LayerAllocationFailure& operator=(const LayerAllocationFailure&) = delete;

    // Refuses allocation `nth` (1-based), and every later one when `persistent`.
    void Refuse(int nth, bool persistent);
    int Allocations() const;
    int Refused() const;
};

}  // namespace datafile::testing

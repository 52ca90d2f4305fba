// Makes `new (std::nothrow)` fail on demand. Linking the nothrow_new_failure
// library into a test executable replaces the nothrow forms of operator new
// there, the aligned ones included; while no NothrowNewFailure is alive they
// allocate as usual.
#pragma once

#include <cstddef>

namespace platform::testing {

// Counts the nothrow allocations made while it is alive and refuses chosen
// ones. Only one may be alive at a time.
class NothrowNewFailure {
  public:
    // Counts from zero, refusing nothing, until Refuse is called.
    NothrowNewFailure();
    ~NothrowNewFailure();
    NothrowNewFailure(const NothrowNewFailure&) = delete;
    NothrowNewFailure& operator=(const NothrowNewFailure&) = delete;

    // Refuses allocation `nth` (1-based), and every later one when `persistent`.
    void Refuse(int nth, bool persistent);
    int Allocations() const;
    int Refused() const;

    // Counts one allocation and tells whether it may go ahead. Another
    // allocation seam routed through it is numbered together with nothrow new.
    static bool Permit(std::size_t size);
};

}  // namespace platform::testing

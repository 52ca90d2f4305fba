// Counts the conversion's own allocations and refuses chosen ones. Linking
// refused_allocations.cpp into a test executable replaces the nothrow forms
// of operator new there (plain and aligned), through which the conversion
// takes its sample buffer and its row blocks.
#pragma once

namespace heightconv::convert_test {

class RefusedAllocations {
  public:
    // Counts from zero, refusing nothing, until Refuse is called.
    RefusedAllocations();
    ~RefusedAllocations();
    RefusedAllocations(const RefusedAllocations&) = delete;
    RefusedAllocations& operator=(const RefusedAllocations&) = delete;

    // Refuses allocation `nth` (1-based), and every later one when `persistent`.
    void Refuse(int nth, bool persistent);
    int Allocations() const;
    int Refused() const;
};

}  // namespace heightconv::convert_test

// Makes `new (std::nothrow)` fail on demand. Linking nothrow_new_failure.cpp
// into a test executable replaces the nothrow forms of operator new there;
// with no filter set they allocate as usual.
#pragma once

#include <cstddef>

namespace platform::testing {

// Called for every nothrow allocation; when it returns false the allocation
// gives a null pointer.
using NothrowNewFilter = bool (*)(std::size_t size);
void SetNothrowNewFilter(NothrowNewFilter filter);

}  // namespace platform::testing

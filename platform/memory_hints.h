// Hints about how a large block of memory is about to be used, so that the
// system can back it with fewer, cheaper page faults.
//
// A hint never changes what the block holds or how long it stays valid, and
// one the system cannot take is dropped: a caller never needs to know whether
// it was taken. Only the whole pages inside the range are concerned, so a
// hint never reaches memory outside it.
#pragma once

#include <cstddef>

namespace platform {

// The whole range is about to be overwritten at once, as by one read of a
// whole file: its pages are mapped now, in one call, and it may be backed by
// large pages where the system gives them without stalling.
void HintWholeOverwrite(void* start, std::size_t size);

// The range is about to be written bit by bit: its pages are mapped now, in
// one call, rather than by one fault each on the first store.
void HintWriteSoon(void* start, std::size_t size);

}  // namespace platform

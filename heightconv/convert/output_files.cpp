/*
 * Routes file calls to a replacement while one is set, otherwise to the platform's own.
 */
#include "heightconv/convert/output_files.h"

namespace heightconv {
namespace {
OutputFiles* g_current = nullptr;
}  // namespace

OutputFiles& CurrentOutputFiles() { return g_current ? *g_current : NativeOutputFiles(); }

// Nested scopes must end in reverse order, each restoring its predecessor.
ScopedOutputFiles::ScopedOutputFiles(OutputFiles& replacement) : previous_(g_current) {
    g_current = &replacement;
}

ScopedOutputFiles::~ScopedOutputFiles() { g_current = previous_; }

}  // namespace heightconv

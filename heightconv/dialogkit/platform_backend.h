// The window system of the build: each backend folder defines this once.
#pragma once

#include <memory>

#include "heightconv/dialogkit/backend.h"

namespace heightconv::dialogkit {

// Opens the window system; nullptr (after saying why on standard error) when
// there is none to open, e.g. no display. May consume toolkit arguments.
std::unique_ptr<UiBackend> CreatePlatformBackend(int& argc, char**& argv);

}  // namespace heightconv::dialogkit

// The one way this code base includes <windows.h>: without the rarely used
// parts and without the min and max macros, which break the standard library.
// Only files under a win32/ folder include it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

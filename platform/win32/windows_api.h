// The one way the file services reach <windows.h>: without the rarely used
// parts and without the min and max macros, which break the standard
// library. Only the files in platform/win32/ and platform/tests/ for Windows
// include it; the portable code above them sees none of it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

# 32-bit Windows with mingw-w64. The -posix compilers are needed: GoogleTest
# uses std::mutex, which the win32 thread model lacks. Everything is linked
# statically so the programs run on a Windows machine with nothing installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Doubles computed in the x87 unit's wider registers are rounded twice, once
# to its 64-bit mantissa and again when stored, and a sum can then come out a
# unit too low: SSE2 computes them in double precision, as 64-bit builds do.
set(float_flags "-msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "${float_flags}")
# GCC 12 reports a false overlap in inlined std::string concatenation when
# size_t is 32 bits wide (GCC bug 105329); with -Werror it would stop the build.
set(CMAKE_CXX_FLAGS_INIT "${float_flags} -Wno-restrict")

# Cross-built programs and tests run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)

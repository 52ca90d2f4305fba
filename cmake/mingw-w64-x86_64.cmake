# 64-bit Windows with mingw-w64, beside the 32-bit build (mingw-w64-i686.cmake),
# which stays the main one: the programs of this build take maps larger than a
# 32-bit process can hold. The -posix compilers, as there: GoogleTest uses
# std::mutex. Everything is linked statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Cross-built programs and tests run under Wine, in its 64-bit part.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)

# GCC 12 reports a false overlap in inlined std::string concatenation (GCC bug
# 105329) here too; with -Werror it would stop the build.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

#!/usr/bin/env bash
# Sourced by the scripts that build or test: the number of compilers and tests
# run at a time follows the machine unless the caller chose it. CMake and CTest
# read these two variables when a preset names no job count, which ours do not.
#   CMAKE_BUILD_PARALLEL_LEVEL  compilers at a time (cmake --build)
#   CTEST_PARALLEL_LEVEL        tests at a time (ctest)
# The default is the usable cores, at most one per GiB of available memory (a
# compiler over the GTK headers with debug information takes up to about
# 1 GiB), and at least 1. LEVELTOOLS_JOBS sets both at once.
leveltools_default_jobs() {
  local cores memory_kib by_memory
  cores=$(nproc 2>/dev/null || echo 1)
  memory_kib=$(sed -n 's/^MemAvailable: *\([0-9]*\) kB$/\1/p' /proc/meminfo 2>/dev/null)
  by_memory=$(( ${memory_kib:-1048576} / 1048576 ))
  local jobs=$(( cores < by_memory ? cores : by_memory ))
  echo $(( jobs < 1 ? 1 : jobs ))
}
if [[ -n "${LEVELTOOLS_JOBS:-}" ]]; then
  export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$LEVELTOOLS_JOBS}"
  export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$LEVELTOOLS_JOBS}"
else
  export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(leveltools_default_jobs)}"
  export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(leveltools_default_jobs)}"
fi

// Whole-file helpers for test fixtures: a file's bytes written or read in one go.
#pragma once

#include <filesystem>
#include <string>

namespace platform::testing {

// Creates or truncates the file and writes `bytes`.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
// Everything the file holds; empty for a file that cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

}  // namespace platform::testing

// Whole-file helpers for test fixtures: a file's bytes written or read in one
// go, and the names of a tree.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform::testing {

// Creates or truncates the file and writes `bytes`.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
// Everything the file holds; empty for a file that cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
// Every file and directory below `root`, as sorted generic paths relative to it.
std::vector<std::string> ListTree(const std::filesystem::path& root);
// The names below `root` of the form of a replacement's named temporaries
// (".~lt" and 12 hexadecimal digits, see platform/replacement_file.h); a run
// that ended leaves none.
std::vector<std::string> TemporariesLeft(const std::filesystem::path& root);

}  // namespace platform::testing

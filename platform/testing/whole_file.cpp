/*
 * Reads and writes files in binary mode, so that no line ending is translated, and lists trees as
 * sorted names that a test can compare with a literal.
 */
#include "platform/testing/whole_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace platform::testing {

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ListTree(const std::filesystem::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        names.push_back(entry.path().lexically_relative(root).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> TemporariesLeft(const std::filesystem::path& root) {
    std::vector<std::string> left;
    for (const std::string& name : ListTree(root)) {
        std::string leaf = std::filesystem::path(name).filename().string();
        // A leaf of 16 characters is the 4 of the prefix plus 12 digits, and the digit check
        // starts at 4, past the prefix: "x/.~lt0123456789ab" matches, ".~lt0123456789AB" does not,
        // as capitals are refused.
        if (leaf.size() == 16 && leaf.compare(0, 4, ".~lt") == 0 &&
            leaf.find_first_not_of("0123456789abcdef", 4) == std::string::npos) {
            left.push_back(name);
        }
    }
    return left;
}

}  // namespace platform::testing

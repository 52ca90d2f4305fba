// What pack and extract show while they work: with -v a line per file on
// standard output, and on a terminal a progress line on standard error
// (files, bytes, rate) once the work has taken about a second, redrawn a few
// times a second and wiped at the end. Standard error that is no terminal
// gets no progress line.
#pragma once

#include <chrono>
#include <cstdint>

namespace datafile::tool {

class ProgressLine {
  public:
    // `verb` names the work in the line, such as "pack".
    ProgressLine(const char* verb, bool verbose);
    ~ProgressLine();  // wipes the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // One file done: `content` bytes of content, `stored` in the archive.
    void File(const char* path, std::uint64_t content, std::uint64_t stored);
    // Wipes the line before a message is printed.
    void Wipe();

  private:
    using Clock = std::chrono::steady_clock;

    const char* verb_;
    bool verbose_;
    bool terminal_;
    bool shown_ = false;
    int shownLength_ = 0;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
    std::uint64_t files_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace datafile::tool

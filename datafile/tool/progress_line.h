// What pack and extract show while they work: with -v a line per file (on
// standard output, or on standard error when standard output carries the
// archive), and on a terminal a progress line on standard error once the
// work has taken about a second, redrawn a few times a second in place and
// wiped at the end:
//
//   datafile pack: 120/1200 files, 56.7/310.2 MB, 89.0 MB/s, 0:03 left
//
// The totals are what the verb knows before it starts (pack: the files its
// walk found; extract: the files it chose). The line always fits the
// terminal's width, less one column, so it never wraps and each redraw
// overwrites the last: a narrow terminal gets a shorter form (see
// ProgressText). Standard error that is no terminal gets no progress line.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace datafile::tool {

struct ProgressCounts {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t totalFiles = 0;  // 0: not known
    std::uint64_t totalBytes = 0;
};

// The progress line after `seconds` of work, in at most `columns` - 1
// characters: the longest of these forms that fits, cut short if none does.
//   datafile pack: 120/1200 files, 56.7/310.2 MB, 89.0 MB/s, 0:03 left
//   datafile pack: 120/1200 files, 56.7/310.2 MB, 0:03 left
//   pack: 120/1200 files, 56.7/310.2 MB, 0:03 left
//   pack: 56.7/310.2 MB, 0:03 left
//   56.7/310.2 MB, 0:03 left
// The time left is that of the bytes still to do at the rate so far (of the
// files, when the bytes are all done or none are known); it is left out
// until something has been done.
std::string ProgressText(const char* verb, const ProgressCounts& counts, double seconds,
                         int columns);

// Where a progress line is drawn; the default is standard error as it is.
struct ProgressDisplay {
    bool terminal = false;
    int (*columns)() = nullptr;  // the terminal's width now
    std::FILE* out = stderr;
    std::chrono::steady_clock::time_point (*now)() = &std::chrono::steady_clock::now;

    static ProgressDisplay StandardError();
};

class ProgressLine {
  public:
    // `verb` names the work in the line, such as "pack"; the per-file lines
    // of -v go to `listing`.
    ProgressLine(const char* verb, bool verbose, std::FILE* listing = stdout,
                 ProgressDisplay display = ProgressDisplay::StandardError());
    ~ProgressLine();  // wipes the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // What the whole work holds, for "n/N" and the time left.
    void SetTotals(std::uint64_t files, std::uint64_t bytes);
    // One file done: `content` bytes of content, `stored` in the archive.
    void File(const char* path, std::uint64_t content, std::uint64_t stored);
    // Wipes the line before a message is printed.
    void Wipe();

  private:
    using Clock = std::chrono::steady_clock;

    void Draw(Clock::time_point now);

    const char* verb_;
    bool verbose_;
    std::FILE* listing_;
    ProgressDisplay display_;
    bool shown_ = false;
    int shownLength_ = 0;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
    ProgressCounts counts_;
};

}  // namespace datafile::tool

#include "datafile/tool/progress_line.h"

#include <cstdio>

#include "datafile/tool/escaped_path.h"
#include "platform/terminal.h"

namespace datafile::tool {

namespace {

constexpr auto kFirstDrawAfter = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

void Pad(int count) {
    for (int i = 0; i < count; ++i) std::fputc(' ', stderr);
}

}  // namespace

ProgressLine::ProgressLine(const char* verb, bool verbose)
    : verb_(verb),
      verbose_(verbose),
      terminal_(platform::StandardErrorIsTerminal()),
      start_(Clock::now()),
      lastDrawn_(start_) {}

ProgressLine::~ProgressLine() { Wipe(); }

void ProgressLine::Wipe() {
    if (!shown_) return;
    // Spaces over the old text: every console understands them.
    std::fputc('\r', stderr);
    Pad(shownLength_);
    std::fputc('\r', stderr);
    std::fflush(stderr);
    shown_ = false;
}

void ProgressLine::File(const char* path, std::uint64_t content, std::uint64_t stored) {
    ++files_;
    bytes_ += content;
    if (verbose_) {
        Wipe();
        PrintEscapedPath(path);
        std::printf("\t%llu -> %llu\n", static_cast<unsigned long long>(content),
                    static_cast<unsigned long long>(stored));
        std::fflush(stdout);
    }
    if (!terminal_) return;
    Clock::time_point now = Clock::now();
    if (now - start_ < kFirstDrawAfter || now - lastDrawn_ < kRedrawEvery) return;
    lastDrawn_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    double megabytes = static_cast<double>(bytes_) / 1e6;
    char line[160];
    int length =
        std::snprintf(line, sizeof line, "datafile %s: %llu files, %.1f MB, %.1f MB/s", verb_,
                      static_cast<unsigned long long>(files_), megabytes, megabytes / seconds);
    if (length < 0) return;
    // A shorter line than the last is padded over its tail.
    std::fputc('\r', stderr);
    std::fputs(line, stderr);
    Pad(shownLength_ - length);
    if (length > shownLength_) shownLength_ = length;
    std::fflush(stderr);
    shown_ = true;
}

}  // namespace datafile::tool

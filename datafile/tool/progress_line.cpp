/*
 * Counts the files a verb has handled and shows them on one line redrawn in place, with an
 * optional listing line for each file. File() updates the counts, wipes the progress line before
 * listing, and redraws only on a terminal and when enough time has passed. ProgressText turns
 * counts, elapsed time and width into the text and keeps no state. shown_ and shownLength_ record
 * what is on screen, so that Wipe() and a shorter redraw can cover it. Totals set before the first
 * file make the estimate possible.
 */
#include "datafile/tool/progress_line.h"

#include <algorithm>
#include <cstdio>

#include "datafile/tool/escaped_path.h"
#include "platform/terminal.h"

namespace datafile::tool {

namespace {

// A run shorter than a second draws nothing; after that the line changes at most five times a
// second.
constexpr auto kFirstDrawAfter = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

// A count of zero or less writes nothing, which Draw relies on when the new line is longer than
// the old.
void Pad(std::FILE* out, int count) {
    for (int i = 0; i < count; ++i) std::fputc(' ', out);
}

// The format must take doubles; when it has a single conversion, b is passed but ignored.
std::string Format(const char* format, double a, double b = 0) {
    char text[64];
    int length = std::snprintf(text, sizeof text, format, a, b);
    return length < 0 ? std::string() : std::string(text);
}

// A total of 0 means unknown: "3/10" with a total of 10, plain "3" without.
std::string Count(std::uint64_t done, std::uint64_t total) {
    char text[48];
    if (total > 0) {
        std::snprintf(text, sizeof text, "%llu/%llu", static_cast<unsigned long long>(done),
                      static_cast<unsigned long long>(total));
    } else {
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(done));
    }
    return text;
}

// "0:03", "12:40", "1:02:03".
std::string Duration(double seconds) {
    // Rounded to the nearest second before splitting, so 59.6 gives "1:00" and not "0:60". The
    // value must not be negative.
    auto whole = static_cast<unsigned long long>(seconds + 0.5);
    char text[48];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    }
    return text;
}

// The seconds still to go, or a negative number when no estimate can be made.
double SecondsLeft(const ProgressCounts& counts, double seconds) {
    if (seconds <= 0) return -1;
    // Bytes give the estimate when they can: 30 of 120 bytes in 10 seconds is 3 a second, so 90
    // more take 30 seconds. Requiring fewer bytes than the total also keeps the unsigned
    // subtraction from wrapping.
    if (counts.totalBytes > 0 && counts.bytes > 0 && counts.bytes < counts.totalBytes) {
        double rate = static_cast<double>(counts.bytes) / seconds;
        return static_cast<double>(counts.totalBytes - counts.bytes) / rate;
    }
    if (counts.totalFiles > 0 && counts.files > 0) {
        // Files past the total give 0 instead of a wrapped difference.
        if (counts.files >= counts.totalFiles) return 0;
        double rate = static_cast<double>(counts.files) / seconds;
        return static_cast<double>(counts.totalFiles - counts.files) / rate;
    }
    return -1;
}

}  // namespace

std::string ProgressText(const char* verb, const ProgressCounts& counts, double seconds,
                         int columns) {
    const double megabytes = static_cast<double>(counts.bytes) / 1e6;
    std::string files = Count(counts.files, counts.totalFiles) + " files";
    std::string bytes = counts.totalBytes > 0 ? Format("%.1f/%.1f MB", megabytes,
                                                       static_cast<double>(counts.totalBytes) / 1e6)
                                              : Format("%.1f MB", megabytes);
    std::string rate = seconds > 0 ? Format("%.1f MB/s", megabytes / seconds) : std::string();
    double left = SecondsLeft(counts, seconds);
    std::string tail = left >= 0 ? ", " + Duration(left) + " left" : std::string();
    std::string label = std::string(verb) + ": ";
    // From the fullest to the shortest; the first that fits is taken, so a narrow terminal loses
    // the rate first, then the program's name, then the file count, then the verb.
    const std::string forms[] = {
        "datafile " + label + files + ", " + bytes + (rate.empty() ? "" : ", " + rate) + tail,
        "datafile " + label + files + ", " + bytes + tail,
        label + files + ", " + bytes + tail,
        label + bytes + tail,
        bytes + tail,
    };
    const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    for (const std::string& form : forms) {
        if (form.size() <= room) return form;
    }
    // Not even the shortest form fits, so it is cut, down to nothing when there is no room.
    return forms[std::size(forms) - 1].substr(0, room);
}

ProgressDisplay ProgressDisplay::StandardError() {
    ProgressDisplay display;
    display.terminal = platform::StandardErrorIsTerminal();
    // A function and not a number, so that each draw asks for the width anew and follows a resized
    // window.
    display.columns = &platform::StandardErrorColumns;
    return display;
}

// lastDrawn_ is copied from start_, so start_ has to be declared before it in the class.
ProgressLine::ProgressLine(const char* verb, bool verbose, std::FILE* listing,
                           ProgressDisplay display)
    : verb_(verb),
      verbose_(verbose),
      listing_(listing),
      display_(display),
      start_(display.now()),
      lastDrawn_(start_) {}

ProgressLine::~ProgressLine() { Wipe(); }

void ProgressLine::SetTotals(std::uint64_t files, std::uint64_t bytes) {
    counts_.totalFiles = files;
    counts_.totalBytes = bytes;
}

void ProgressLine::Wipe() {
    // With nothing on screen this does nothing, so callers may wipe before any message without
    // asking.
    if (!shown_) return;
    // Spaces over the old text: every console understands them.
    std::fputc('\r', display_.out);
    Pad(display_.out, shownLength_);
    std::fputc('\r', display_.out);
    std::fflush(display_.out);
    shown_ = false;
    shownLength_ = 0;
}

void ProgressLine::File(const char* path, std::uint64_t content, std::uint64_t stored) {
    ++counts_.files;
    counts_.bytes += content;
    if (verbose_) {
        Wipe();
        PrintEscapedPath(path, listing_);
        std::fprintf(listing_, "\t%llu -> %llu\n", static_cast<unsigned long long>(content),
                     static_cast<unsigned long long>(stored));
        // Flushed so that the listing line is out before the progress line is drawn again on its
        // own stream.
        std::fflush(listing_);
    }
    if (!display_.terminal) return;
    Clock::time_point now = display_.now();
    if (now - start_ < kFirstDrawAfter || now - lastDrawn_ < kRedrawEvery) return;
    lastDrawn_ = now;
    Draw(now);
}

void ProgressLine::Draw(Clock::time_point now) {
    const int columns = display_.columns ? display_.columns() : 80;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::string line = ProgressText(verb_, counts_, seconds, columns);
    const int length = static_cast<int>(line.size());
    // A shorter line than the last is padded over its tail, never past the
    // last column but one, where a terminal would wrap.
    const int pad = std::min(shownLength_, std::max(columns - 1, 0)) - length;
    std::fputc('\r', display_.out);
    std::fputs(line.c_str(), display_.out);
    Pad(display_.out, pad);
    // The padding counts as shown text. At 80 columns, 50 characters over 60 get 10 spaces and the
    // length stays 60; if the window has shrunk to 40, it falls to 39.
    shownLength_ = std::max(length, std::min(shownLength_, std::max(columns - 1, 0)));
    std::fflush(display_.out);
    shown_ = true;
}

}  // namespace datafile::tool

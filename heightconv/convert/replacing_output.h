// Writing a file in place of a destination so that nothing the user had is
// lost: the bytes go to a new file beside the destination, under a name of
// this process's own ("DEST.~PID-N"), which takes the destination's place in
// one atomic step only when it is complete. A failed or killed run leaves the
// old destination byte for byte; a file that a killed run left beside it is
// removed by the next run on the same destination.
#pragma once

#include <cstddef>
#include <string>

#include "heightconv/convert/output_files.h"

namespace heightconv {

class ReplacingOutput {
  public:
    ReplacingOutput() = default;
    ~ReplacingOutput();  // an output not committed is removed
    ReplacingOutput(const ReplacingOutput&) = delete;
    ReplacingOutput& operator=(const ReplacingOutput&) = delete;

    // False, with nothing changed, when the destination is a folder or
    // read-only, or the new file cannot be created beside it. A destination
    // that is a symbolic link has the file it refers to replaced; one that is
    // no file at all (a device, a pipe) is written as it is.
    bool Open(const char* destPath);
    // A failed write makes Commit fail.
    void Write(const char* bytes, std::size_t count);
    // Puts the complete file in place of the destination.
    bool Commit();

  private:
    void RemoveLeftovers() const;

    std::string dest_;
    std::string temporary_;
    OutputHandle file_ = 0;
    bool open_ = false;
    bool inPlace_ = false;
    bool failed_ = false;
};

// Whether `name` is what ReplacingOutput calls its files beside `destName`.
bool IsReplacementLeftover(const std::string& name, const std::string& destName);

}  // namespace heightconv

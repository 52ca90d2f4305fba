// Writing a file in place of a destination so that nothing the user had is
// lost, as raw2tga and ORLIVAN open it "for writing":
//   * a regular file, or a name that does not exist, gets the new content
//     through a ReplacementFile (heightconv/system/replacement_file.h): the
//     old file stays byte for byte until the new one is complete, and a run
//     that does not complete leaves no new file;
//   * a symbolic link is written through: the file it leads to (created if
//     it does not exist) is the one replaced, and the link stays;
//   * a device or a FIFO (/dev/null, /dev/stdout on a terminal or a pipe) is
//     written as it is, as cp and dd write to it; a FIFO that nobody reads
//     fails at once instead of blocking;
//   * a folder, a read-only file and a file another program holds are not
//     written at all.
#pragma once

#include <cstddef>

#include "heightconv/system/replacement_file.h"
#include "heightconv/system/scoped_handles.h"

namespace heightconv {

class ReplacingOutput {
  public:
    ReplacingOutput() = default;
    ~ReplacingOutput() = default;  // an output not committed is discarded
    ReplacingOutput(const ReplacingOutput&) = delete;
    ReplacingOutput& operator=(const ReplacingOutput&) = delete;

    // False, with nothing changed, when the destination cannot be written
    // (an empty name never can).
    bool Open(const char* destPath);
    // Standard output instead, written as it is, as a device is.
    bool OpenStandardOutput();
    // A failed write makes Commit fail.
    void Write(const char* bytes, std::size_t count);
    // Puts the complete file in place of the destination.
    bool Commit();
    // Why Open or Commit failed (FileError::None when nobody can say).
    system::FileError Error() const { return error_; }

  private:
    system::ReplacementFile replacement_;
    system::ScopedFile stream_;  // a device, a FIFO or standard output, written as it is
    bool failed_ = false;
    system::FileError error_ = system::FileError::None;
};

// Whether the destination `destPath` leads to the file open at `opened` (a
// source), whatever the spelling: "./a.raw", "sub/../a.raw", the absolute
// path, a symbolic or a hard link. False when that cannot be told, with the
// reason in Files().LastError(); "-" is no file.
bool LeadsToOpenedFile(system::Handle opened, const char* destPath, bool& same);

// Whether `path` can be no destination at all (a folder): told before the
// source is read, so that such a run fails at once.
bool IsFolderDestination(const char* path);

}  // namespace heightconv

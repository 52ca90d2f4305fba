// A temporary of the run's own that is never put in place: a stream held as
// a file, such as standard input read to its end so that it can be mapped,
// or an archive written whole before it goes to standard output.
//
// It is made as every temporary is (CreateTemporary, replacement_file.h) in
// the directory for temporaries: $TMPDIR, else /tmp on POSIX; GetTempPath on
// Windows. On Linux it has no name at all; a named one is removed when the
// object goes, and by the signal cleanup when the run is interrupted
// (InstallReplacementSignalCleanup). Its handle is open for reading and
// writing at offset 0.
#pragma once

#include <string>

#include "platform/file_services.h"

namespace platform {

// The directory for temporaries, as a narrow name.
std::string TemporaryDirectory();

class SpoolFile {
  public:
    SpoolFile() = default;
    ~SpoolFile();  // Discard()
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // Makes the temporary; false, with Error() telling why, when it cannot be
    // made. Discards one made before.
    bool Begin();
    // The temporary's handle while it is made; the object owns it.
    Handle File() const { return temporary_.file; }
    bool Made() const { return made_; }
    // Where it is made, for messages.
    const std::string& Directory() const { return directory_; }
    FileError Error() const { return error_; }
    // Closes and removes the temporary.
    void Discard();

  private:
    TemporaryFile temporary_;
    std::string directory_;
    bool made_ = false;
    int slot_ = -1;
    FileError error_ = FileError::None;
};

}  // namespace platform

// Replacing a file so that nothing the user had is lost: the new content is
// written under a temporary name beside the file, created exclusively so that
// it is never a file of the user's, and takes the file's place in one atomic
// step only once it is complete. Until then the old file is held open
// exclusively, which keeps every other opener out, a second run on the same
// name included. A run that fails or is killed leaves the old file byte for
// byte; a temporary that a killed run left behind is cleared away by the next
// replacement of the same file.
#pragma once

#include <string>

#include "platform/file_services.h"

namespace platform {

// Beside `target`, the names that replacements of it write under: the
// target's name followed by ".~0" to ".~3".
inline constexpr int kTemporarySlots = 4;
std::string TemporaryName(const char* target, int slot);

class FileReplacement {
  public:
    FileReplacement() = default;
    ~FileReplacement();  // abandons a replacement that was begun and not committed
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Holds `target` exclusively for writing (creating it empty when it is
    // missing), clears away the temporaries that interrupted replacements
    // left beside it, and creates a new, empty temporary, which is closed
    // again for the caller to open and fill. Fails, changing nothing, when
    // the target is a directory, read-only or held by another opener.
    bool Begin(const char* target);
    const char* TemporaryPath() const { return temporary_.c_str(); }

    // Puts the complete temporary in place of the target and ends the hold.
    bool Commit();
    // Removes the temporary (and the target, if Begin created it) and ends
    // the hold; the old target stays as it was.
    void Abandon();

    // The reason of the last failure of Begin or Commit.
    FileError Error() const { return error_; }

  private:
    bool HoldTarget();
    bool CreateTemporary();
    bool Fail();

    std::string target_;
    std::string temporary_;
    Handle hold_ = 0;
    bool holding_ = false;
    bool createdTarget_ = false;
    FileError error_ = FileError::None;
};

}  // namespace platform

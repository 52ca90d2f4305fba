// ARCHIVE "-": standard input for list, test and extract, standard output for
// pack, as in tar. Both go through the file services (OpenStandardStream), so
// the fault and kill walks reach them.
#pragma once

#include <cstring>

#include "datafile/archive_file.h"
#include "platform/file_services.h"
#include "platform/spool_file.h"

namespace datafile::tool {

inline bool IsStandardStream(const char* operand) { return std::strcmp(operand, "-") == 0; }

// Where an archive is read from: the file `path`, or for "-" standard input,
// read to its end into a temporary of the run's own (platform::SpoolFile),
// since an archive is read by offsets and mapped. Declare it before the
// ArchiveFile that it opens: the temporary must outlive the archive.
class ArchiveSource {
  public:
    bool Open(ArchiveFile& archive, const char* path, ArchiveOpenFailure* failure);

  private:
    platform::SpoolFile spool_;
};

// Copies the whole of `from` (from its offset 0) to the open `to`; false
// with the error in *error.
bool CopyWholeFile(platform::Handle from, platform::Handle to, platform::FileError* error);

}  // namespace datafile::tool

// The whole replacement of one file around a DataFile, for every writer of
// a file the user may have (KESTRAM's output, `datafile put` and `pack`):
// platform::ReplacementFile's sequence (replacement_file.h) with the
// DataFile's write path on the temporary.
//
//     ReplacementDataFile output;
//     if (!output.Open(name, flags, policy)) ...  // Begin, then the write path
//     write through output.File() (a DataFile)
//     if (!output.Commit()) ...                   // write back, then Keep
//     // the destructor discards what was not committed
//
// A writer that writes the file itself (the archive writer) calls Begin
// instead of Open and writes through Handle().
#pragma once

#include <cstdint>

#include "datafile/data_file.h"
#include "platform/replacement_file.h"

namespace datafile {

class ReplacementDataFile {
  public:
    // Where the sequence stopped.
    enum class Step {
        None,
        Begin,  // the target cannot be replaced (held, read-only, a folder, ...)
        Open,   // the temporary could not be opened as a DataFile
        Write,  // the write-back (or an earlier Write) failed
        Keep,   // the complete file could not be put in place
    };

    ReplacementDataFile() = default;
    ~ReplacementDataFile() { Discard(); }
    ReplacementDataFile(const ReplacementDataFile&) = delete;
    ReplacementDataFile& operator=(const ReplacementDataFile&) = delete;

    // ReplacementFile::Begin.
    bool Begin(const char* target, platform::TargetPolicy policy);
    // Begin, then the write path (DF_WRITE | flags) on the temporary; a name
    // longer than the layer's limit (kDataFileMaxName) fails at the Open step
    // with nothing touched.
    bool Open(const char* target, std::uint32_t flags, platform::TargetPolicy policy);
    // Open for the entry `name` of the open `directory` (ReplacementFile::
    // BeginAt, so CreateAtKeep): no path is formed, so the layer's name
    // limit does not apply; the handle must stay open until Commit or
    // Discard.
    bool OpenAt(platform::Handle directory, const char* name, std::uint32_t flags);

    DataFile& File() { return file_; }
    platform::Handle Handle() const { return replacement_.File(); }

    // Writes the DataFile back (when open) and puts the file in place; false,
    // with everything discarded and the old file as it was, when either fails.
    bool Commit(platform::EntryFlush entryFlush = platform::EntryFlush::Now);
    void Discard();

    Step FailedStep() const { return failedStep_; }
    // The platform's reason, for the Begin and Keep steps.
    platform::FileError Error() const { return replacement_.Error(); }

  private:
    bool Fail(Step step);

    DataFile file_;
    platform::ReplacementFile replacement_;
    Step failedStep_ = Step::None;
};

}  // namespace datafile

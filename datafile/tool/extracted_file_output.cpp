#include "datafile/tool/extracted_file_output.h"

#include "datafile/image_memory.h"
#include "datafile/replacement_data_file.h"

namespace datafile::tool {
namespace {

// A step of the write path failed: memory, when an allocation failed during
// it, else the file call's reason.
platform::FileError WritePathError(unsigned long failedBefore) {
    return FailedAllocations() != failedBefore ? platform::FileError::OutOfMemory
                                               : platform::Files().LastError();
}

}  // namespace

bool WriteExtractedFile(const char* path, const std::uint8_t* content, std::uint32_t length,
                        std::uint32_t flags, platform::FileError* error) {
    // As put writes: the new file takes the name only when complete, and a
    // name that another program created meanwhile is not replaced.
    ReplacementDataFile file;
    unsigned long failedBefore = FailedAllocations();
    if (!file.Open(path, flags, platform::TargetPolicy::CreateAtKeep)) {
        *error = file.FailedStep() == ReplacementDataFile::Step::Begin
                     ? file.Error()
                     : WritePathError(failedBefore);
        return false;
    }
    failedBefore = FailedAllocations();
    if (length > 0) file.File().Write(content, length);
    if (!file.Commit()) {
        *error = file.FailedStep() == ReplacementDataFile::Step::Keep
                     ? file.Error()
                     : WritePathError(failedBefore);
        return false;
    }
    return true;
}

}  // namespace datafile::tool

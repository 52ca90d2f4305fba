#include "datafile/tool/extracted_file_output.h"

#include "datafile/data_file.h"
#include "datafile/image_memory.h"
#include "platform/file_replacement.h"

namespace datafile::tool {

bool WriteExtractedFile(const char* path, const std::uint8_t* content, std::uint32_t length,
                        std::uint32_t flags, platform::FileError* error) {
    // The new file is written in its form under a temporary name and takes
    // the name only when complete.
    platform::FileReplacement replacement;
    if (!replacement.Begin(path)) {
        *error = replacement.Error();
        return false;
    }
    DataFile file;
    unsigned long failedBefore = FailedAllocations();
    if (!file.Open(replacement.TemporaryPath(), DF_WRITE | flags)) {
        *error = FailedAllocations() != failedBefore ? platform::FileError::OutOfMemory
                                                     : platform::Files().LastError();
        return false;
    }
    failedBefore = FailedAllocations();
    if (length > 0) file.Write(content, length);
    if (!file.Close()) {
        *error = FailedAllocations() != failedBefore ? platform::FileError::OutOfMemory
                                                     : platform::Files().LastError();
        return false;
    }
    if (!replacement.Commit()) {
        *error = replacement.Error();
        return false;
    }
    return true;
}

}  // namespace datafile::tool

#include "datafile/tool/extracted_file_output.h"

#include "datafile/image_memory.h"
#include "datafile/replacement_data_file.h"
#include "datafile/tool/failure_messages.h"

namespace datafile::tool {

bool WriteExtractedFileAt(platform::Handle directory, const char* name, const std::uint8_t* content,
                          std::uint32_t length, std::uint32_t flags, const char** reason) {
    // As put writes: the new file takes the name only when complete, and a
    // name that another program created meanwhile is not replaced.
    ReplacementDataFile file;
    if (!file.OpenAt(directory, name, flags)) {
        *reason = file.FailedStep() == ReplacementDataFile::Step::Begin
                      ? DescribeFileError(file.Error())
                      : DescribeDataFileFailure(file.File(), nullptr);
        return false;
    }
    if (length > 0) file.File().Write(content, length);
    // The directory goes to the disk once for all its files (the chain's).
    if (!file.Commit(platform::EntryFlush::Deferred)) {
        *reason = file.FailedStep() == ReplacementDataFile::Step::Keep
                      ? DescribeFileError(file.Error())
                      : DescribeDataFileFailure(file.File(), nullptr);
        return false;
    }
    return true;
}

}  // namespace datafile::tool

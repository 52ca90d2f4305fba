/*
 * Turns a data file's recorded problem or a file error into reason words, and prints the one-line
 * message that carries such a reason.
 */
#include "datafile/tool/failure_messages.h"

#include <cstdio>
#include <cstring>

#include "datafile/data_file.h"

namespace datafile::tool {

// A null name skips the length test, so the answer comes from the recorded problem alone, as
// WriteExtractedFileAt asks for it.
const char* DescribeDataFileFailure(const DataFile& file, const char* name) {
    // Open refuses these before it looks at the disk.
    if (name && std::strlen(name) > kDataFileMaxName) return "name longer than 247 bytes";
    switch (file.problem) {
        case DataFile::Problem::None:
            break;
        case DataFile::Problem::File:
            return DescribeFileError(file.fileError);
        case DataFile::Problem::OutOfMemory:
            return "out of memory";
        case DataFile::Problem::NotAnEnvelope:
            return "not a compressed envelope";
        case DataFile::Problem::TooLargeForForm:
            return "too large for its form (a scrambled file holds less than 2 GiB, a "
                   "compressed envelope less than 4 GiB)";
    }
    // Reached when no problem was recorded, so a caller that prints the result with %s still gets
    // a string, not null.
    return "unknown error";
}

const char* DescribeFileError(platform::FileError error) { return platform::DescribeError(error); }

void ReportCannot(const char* verb, const char* action, const char* name, const char* reason) {
    std::fprintf(stderr, "datafile %s: cannot %s '%s': %s\n", verb, action, name, reason);
}

}  // namespace datafile::tool

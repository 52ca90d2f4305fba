// The words of the datafile command's failure messages, shared by its verbs:
// each failure is one line on standard error that names what failed and says
// why, "datafile VERB: cannot ACTION 'NAME': REASON".
#pragma once

#include <cstdint>

#include "platform/file_services.h"

class DataFile;

namespace datafile::tool {

// Why the last Open or Close of `file` failed, for a name of `name`:
// "out of memory", "not a compressed envelope", a file error's words.
const char* DescribeDataFileFailure(const DataFile& file, const char* name);

// The reason words of a file error, the same in every verb.
const char* DescribeFileError(platform::FileError error);

void ReportCannot(const char* verb, const char* action, const char* name, const char* reason);

}  // namespace datafile::tool

// datafile put: replaces NAME with standard input, in the chosen form.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datafile/data_file.h"
#include "datafile/tool/failure_messages.h"
#include "datafile/tool/form_limits.h"
#include "datafile/tool/layer_options.h"
#include "datafile/tool/standard_streams.h"
#include "datafile/tool/verb.h"
#include "platform/file_replacement.h"
#include "platform/file_services.h"

namespace datafile::tool {
namespace {

// The new content is written in its form under a temporary name and
// replaces NAME only when complete, so a failure or a kill leaves the old
// NAME as it was.
bool PutBytes(const char* name, std::uint32_t flags, const std::uint8_t* bytes,
              std::uint32_t count) {
    if (std::strlen(name) > kDataFileMaxName) {
        ReportCannot("put", "replace", name, "name longer than 247 bytes");
        return false;
    }
    CreateDirectoriesAlong(name);
    platform::FileReplacement replacement;
    if (!replacement.Begin(name)) {
        ReportCannot("put", "replace", name, DescribeFileError(replacement.Error()));
        return false;
    }
    DataFile file;
    if (!file.Open(replacement.TemporaryPath(), DF_WRITE | flags)) {
        ReportCannot("put", "create", name, DescribeDataFileFailure(file, nullptr));
        return false;
    }
    file.Write(bytes, count);
    if (!file.Close()) {
        ReportCannot("put", "write", name, DescribeDataFileFailure(file, nullptr));
        return false;
    }
    if (!replacement.Commit()) {
        ReportCannot("put", "write", name, DescribeFileError(replacement.Error()));
        return false;
    }
    return true;
}

}  // namespace

int RunPut(std::span<char* const> args) {
    LayerCall call;
    if (!ParseLayerCall("put", args, /*allowMapped=*/false, &call)) return kExitUsage;
    std::uint8_t* bytes = nullptr;
    std::uint32_t count = 0;
    FormLimit limit = LimitOfForm(call.flags);
    switch (ReadStandardInput(limit.largest, &bytes, &count)) {
        case InputRead::Read:
            break;
        case InputRead::Failed:
            return kExitFailed;
        case InputRead::TooLarge:
            std::fprintf(stderr,
                         "datafile put: cannot write '%s': standard input holds more than %lu "
                         "bytes, the most a %s can hold\n",
                         call.name, static_cast<unsigned long>(limit.largest), limit.form);
            return kExitFailed;
    }
    bool ok = PutBytes(call.name, call.flags, bytes, count);
    std::free(bytes);
    return ok ? kExitOk : kExitFailed;
}

}  // namespace datafile::tool

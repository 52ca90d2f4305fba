// datafile put: replaces NAME with standard input, in the chosen form.
#include <cstdio>
#include <cstdlib>

#include "datafile/data_file.h"
#include "datafile/replacement_data_file.h"
#include "datafile/tool/layer_options.h"
#include "datafile/tool/standard_streams.h"
#include "datafile/tool/verb.h"
#include "platform/file_services.h"

namespace datafile::tool {
namespace {

// The new content is written in its form into a temporary of the run's own
// and takes NAME's place only when complete, so a failure or a kill leaves
// the old NAME as it was, and no file where there was none.
bool PutBytes(const char* name, std::uint32_t flags, const std::uint8_t* bytes,
              std::uint32_t count) {
    CreateDirectoriesAlong(name);
    ReplacementDataFile file;
    if (!file.Open(name, flags, platform::TargetPolicy::CreateAtKeep)) {
        if (file.FailedStep() == ReplacementDataFile::Step::Begin) {
            std::fprintf(stderr, "datafile put: cannot replace '%s': %s\n", name,
                         platform::DescribeError(file.Error()));
        } else {
            std::fprintf(stderr, "datafile put: cannot create '%s'\n", name);
        }
        return false;
    }
    file.File().Write(bytes, count);
    if (!file.Commit()) {
        if (file.FailedStep() == ReplacementDataFile::Step::Keep) {
            std::fprintf(stderr, "datafile put: cannot write '%s': %s\n", name,
                         platform::DescribeError(file.Error()));
        } else {
            std::fprintf(stderr, "datafile put: cannot write '%s'\n", name);
        }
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
    if (!ReadStandardInput(&bytes, &count)) return kExitFailed;
    bool ok = PutBytes(call.name, call.flags, bytes, count);
    std::free(bytes);
    return ok ? kExitOk : kExitFailed;
}

}  // namespace datafile::tool

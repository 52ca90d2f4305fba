// datafile put: replaces NAME with standard input, in the chosen form.
#include <cstdio>
#include <cstdlib>

#include "datafile/data_file.h"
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
    CreateDirectoriesAlong(name);
    platform::FileReplacement replacement;
    if (!replacement.Begin(name)) {
        std::fprintf(stderr, "datafile put: cannot replace '%s': %s\n", name,
                     platform::DescribeError(replacement.Error()));
        return false;
    }
    DataFile file;
    if (!file.Open(replacement.TemporaryPath(), DF_WRITE | flags)) {
        std::fprintf(stderr, "datafile put: cannot create '%s'\n", name);
        return false;
    }
    file.Write(bytes, count);
    if (!file.Close() || !replacement.Commit()) {
        std::fprintf(stderr, "datafile put: cannot write '%s'\n", name);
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

// datafile put: replaces NAME with standard input, in the chosen form.
#include <cstdio>
#include <cstdlib>

#include "datafile/data_file.h"
#include "datafile/tool/layer_options.h"
#include "datafile/tool/standard_streams.h"
#include "datafile/tool/verb.h"
#include "platform/file_services.h"

namespace datafile::tool {
namespace {

// The old file goes first, so that the write-back of a shorter image leaves
// none of its bytes behind. A name that is not there is fine; a file that
// stays would be overwritten only in part, so that is a failure.
bool RemoveOldFile(const char* name) {
    platform::FileServices& files = platform::Files();
    if (files.Remove(name) || files.LastError() == platform::FileError::NotFound) return true;
    std::fprintf(stderr, "datafile put: cannot delete the old '%s': %s\n", name,
                 platform::DescribeError(files.LastError()));
    return false;
}

bool PutBytes(const char* name, std::uint32_t flags, const std::uint8_t* bytes,
              std::uint32_t count) {
    if (!RemoveOldFile(name)) return false;
    DataFile file;
    if (!file.Open(name, DF_WRITE | flags)) {
        std::fprintf(stderr, "datafile put: cannot create '%s'\n", name);
        return false;
    }
    file.Write(bytes, count);
    if (!file.Close()) {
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

// datafile cat: opens NAME for reading, in the chosen form, and prints the image.
#include <cstdio>

#include "datafile/data_file.h"
#include "datafile/tool/layer_options.h"
#include "datafile/tool/standard_streams.h"
#include "datafile/tool/verb.h"

namespace datafile_tool {

int RunCat(std::span<char* const> args) {
    LayerCall call;
    if (!ParseLayerCall("cat", args, /*allowMapped=*/true, &call)) return kExitUsage;
    DataFile file;
    if (!file.Open(call.name, DF_READ | call.flags)) {
        std::fprintf(stderr, "datafile cat: cannot open '%s'\n", call.name);
        return kExitFailed;
    }
    bool written = WriteStandardOutput(file.data, file.size);
    file.Close();
    return written ? kExitOk : kExitFailed;
}

}  // namespace datafile_tool

// datafile cat: opens NAME for reading, in the chosen form, and prints the image.
#include <cstdio>
#include <vector>

#include "datafile/data_file.h"
#include "datafile/tool/failure_messages.h"
#include "datafile/tool/layer_options.h"
#include "datafile/tool/mounting.h"
#include "datafile/tool/standard_streams.h"
#include "datafile/tool/verb.h"

namespace datafile::tool {

int RunCat(std::span<char* const> args) {
    std::vector<const char*> archives;
    std::vector<char*> rest;
    if (!TakeMountOptions("cat", args, &archives, &rest)) return kExitUsage;
    LayerCall call;
    if (!ParseLayerCall("cat", rest, /*allowMapped=*/true, &call)) return kExitUsage;
    // Declared before the file, so that the archives outlive a mapped image.
    MountedArchives mounted;
    if (!mounted.Mount("cat", archives)) return kExitFailed;
    DataFile file;
    if (!file.Open(call.name, DF_READ | call.flags)) {
        if (file.restoreFailed) {
            // The retired copy is there; it could not be moved back.
            std::fprintf(stderr, "datafile cat: cannot restore '%s' from OLDCRAP: %s\n", call.name,
                         DescribeDataFileFailure(file, call.name));
        } else {
            ReportCannot("cat", "open", call.name, DescribeDataFileFailure(file, call.name));
        }
        return kExitFailed;
    }
    if (!(file.state & DF_MAPPED)) {
        bool written = WriteStandardOutput(file.data, file.size);
        file.Close();
        return written ? kExitOk : kExitFailed;
    }
    ViewOutput output = WriteViewToStandardOutput(file.data, file.size);
    file.Close();
    if (output == ViewOutput::ViewCut) {
        std::fprintf(stderr, "datafile cat: '%s' was cut short while it was read\n", call.name);
    }
    return output == ViewOutput::Written ? kExitOk : kExitFailed;
}

}  // namespace datafile::tool

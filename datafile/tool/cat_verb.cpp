// datafile cat: opens NAME for reading, in the chosen form, and prints the image.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "datafile/data_file.h"
#include "datafile/tool/archive_streams.h"
#include "datafile/tool/failure_messages.h"
#include "datafile/tool/layer_options.h"
#include "datafile/tool/mounting.h"
#include "datafile/tool/standard_streams.h"
#include "datafile/tool/verb.h"

namespace datafile::tool {
namespace {

enum CatOption { kMountOption = kFirstVerbOption };
constexpr OptionSpec kCatOptions[] = {
    kScrambledSpec,
    kCompressedSpec,
    kMappedSpec,
    {kMountOption, "mount", 0, "ARCHIVE", /*repeatable=*/true},
};

}  // namespace

const VerbGrammar kCatGrammar{"cat", kCatOptions, "NAME"};

int RunCat(std::span<char* const> args) {
    ParsedCall parsed;
    int status = kExitOk;
    if (!ParseVerbCall(kCatGrammar, args, &parsed, &status)) return status;
    LayerCall call;
    std::vector<const char*> archives;
    for (const GivenOption& option : parsed.options) {
        call.flags |= LayerFlagOf(option.id);
        if (option.id == kMountOption) archives.push_back(option.value);
    }
    if (!TakeOneOperand("cat", "NAME", parsed, &call.name)) return kExitUsage;
    // Standard input is read to its end by the first mount; a second would
    // find nothing left.
    if (std::count_if(archives.begin(), archives.end(), IsStandardStream) > 1) {
        std::fputs("datafile cat: standard input ('--mount -') can be mounted once only\n", stderr);
        return kExitUsage;
    }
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

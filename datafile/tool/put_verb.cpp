// datafile put: replaces NAME with standard input, in the chosen form.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datafile/data_file.h"
#include "datafile/replacement_data_file.h"
#include "datafile/tool/failure_messages.h"
#include "datafile/tool/form_limits.h"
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
    // The length is checked before anything touches the disk, so a name refused here leaves no new
    // directory behind.
    if (std::strlen(name) > kDataFileMaxName) {
        ReportCannot("put", "replace", name, "name longer than 247 bytes");
        return false;
    }
    // These directories have to exist before a file can be created under them. No later step here
    // removes them, so they remain when opening, writing or committing fails.
    if (!CreateDirectoriesAlong(name)) {
        ReportCannot("put", "create", name, DescribeFileError(platform::Files().LastError()));
        return false;
    }
    ReplacementDataFile file;
    if (!file.Open(name, flags, platform::TargetPolicy::CreateAtKeep)) {
        // FailedStep tells which object holds the reason: a failed Begin left a file services
        // error in Error(), while another step's reason is read from the data file itself.
        if (file.FailedStep() == ReplacementDataFile::Step::Begin) {
            ReportCannot("put", "replace", name, DescribeFileError(file.Error()));
        } else {
            ReportCannot("put", "create", name, DescribeDataFileFailure(file.File(), nullptr));
        }
        return false;
    }
    file.File().Write(bytes, count);
    if (!file.Commit()) {
        // As with Open, the source of the reason depends on the step: Keep left its error in
        // Error(), and otherwise the data file describes its own failure.
        if (file.FailedStep() == ReplacementDataFile::Step::Keep) {
            ReportCannot("put", "write", name, DescribeFileError(file.Error()));
        } else {
            ReportCannot("put", "write", name, DescribeDataFileFailure(file.File(), nullptr));
        }
        return false;
    }
    return true;
}

constexpr OptionSpec kPutOptions[] = {kScrambledSpec, kCompressedSpec};

}  // namespace

const VerbGrammar kPutGrammar{"put", kPutOptions, "NAME"};

// The call is parsed and its one operand taken before standard input is read, so a wrong call ends
// without consuming input. All input is then held in memory before PutBytes starts, so input that
// fails or is too large leaves NAME untouched.
int RunPut(std::span<char* const> args) {
    ParsedCall parsed;
    int status = kExitOk;
    if (!ParseVerbCall(kPutGrammar, args, &parsed, &status)) return status;
    LayerCall call;
    for (const GivenOption& option : parsed.options) call.flags |= LayerFlagOf(option.id);
    if (!TakeOneOperand("put", "NAME", parsed, &call.name)) return kExitUsage;
    std::uint8_t* bytes = nullptr;
    std::uint32_t count = 0;
    // The limit depends on the chosen layers, so this must come after the loop that gathers the
    // flags.
    FormLimit limit = LimitOfForm(call.flags);
    switch (ReadStandardInput(limit.largest, &bytes, &count)) {
        case InputRead::Read:
            break;
        // ReadStandardInput has already printed the reason for Failed but prints nothing for
        // TooLarge, which is why only that case has a message here.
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
    // The block came from malloc and belongs to this function once the result is Read; the other
    // two results hand over none, so their returns free nothing.
    std::free(bytes);
    return ok ? kExitOk : kExitFailed;
}

}  // namespace datafile::tool

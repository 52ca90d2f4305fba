#include "datafile/replacement_data_file.h"

#include <cstring>

namespace datafile {

bool ReplacementDataFile::Begin(const char* target, platform::TargetPolicy policy) {
    Discard();
    failedStep_ = Step::None;
    return replacement_.Begin(target, policy) || Fail(Step::Begin);
}

bool ReplacementDataFile::Open(const char* target, std::uint32_t flags,
                               platform::TargetPolicy policy) {
    // The layer's name limit holds for the written name as for every open,
    // so that what was written can be read back.
    if (std::strlen(target) > kDataFileMaxName) return Fail(Step::Open);
    if (!Begin(target, policy)) return false;
    if (file_.OpenHeld(replacement_.File(), DF_WRITE | flags)) return true;
    replacement_.Discard();
    return Fail(Step::Open);
}

bool ReplacementDataFile::OpenAt(platform::Handle directory, const char* name,
                                 std::uint32_t flags) {
    Discard();
    failedStep_ = Step::None;
    if (!replacement_.BeginAt(directory, name)) return Fail(Step::Begin);
    if (file_.OpenHeld(replacement_.File(), DF_WRITE | flags)) return true;
    replacement_.Discard();
    return Fail(Step::Open);
}

bool ReplacementDataFile::Commit(platform::EntryFlush entryFlush) {
    // The DataFile writes back to the temporary, which must still be open.
    if (file_.openFlags != 0 && !file_.Close()) {
        replacement_.Discard();
        return Fail(Step::Write);
    }
    return replacement_.Keep(entryFlush) || Fail(Step::Keep);
}

void ReplacementDataFile::Discard() {
    // An image never written back: the temporary goes with what it holds.
    file_.writeFailed = true;
    file_.Close();
    replacement_.Discard();
}

bool ReplacementDataFile::Fail(Step step) {
    failedStep_ = step;
    return false;
}

}  // namespace datafile

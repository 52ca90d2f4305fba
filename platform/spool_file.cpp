/*
 * Makes a scratch file in the temporary directory and hands its handle out until Discard, a new
 * Begin or the destructor removes it.
 */
#include "platform/spool_file.h"

#include "platform/signal_cleanup.h"

namespace platform {

SpoolFile::~SpoolFile() { Discard(); }

bool SpoolFile::Begin() {
    Discard();
    directory_ = TemporaryDirectory();
    // CreateTemporary takes the name of a file to stand beside.
    std::string beside = directory_;
    if (!beside.empty() && beside.back() != '/' && beside.back() != '\\') beside += '/';
    beside += "spool";
    // Covers creation and registration together, so a signal finds no named temporary that the
    // cleanup has yet to learn of.
    DeferredSignals deferred;
    if (!Files().CreateTemporary(beside.c_str(), ReplaceTarget::Missing, &temporary_)) {
        error_ = Files().LastError();
        return false;
    }
    if (!temporary_.name.empty()) {
        slot_ = RegisterForSignalCleanup(temporary_.name.c_str(), temporary_.file);
    }
    made_ = true;
    error_ = FileError::None;
    return true;
}

void SpoolFile::Discard() {
    if (!made_) return;
    Files().DiscardTemporary(&temporary_);
    UnregisterFromSignalCleanup(slot_);
    slot_ = -1;
    made_ = false;
}

}  // namespace platform

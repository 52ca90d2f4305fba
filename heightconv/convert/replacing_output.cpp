/*
 * Sends output down one of two routes: straight to an open handle, or into a ReplacementFile that
 * takes the destination's place at the end. Open or OpenStandardOutput picks the route, and a held
 * stream_ is what marks the direct one for Write and Commit. Write returns nothing; it remembers
 * the first failure in failed_ and error_, and Commit, called last, reports it.
 */
#include "heightconv/convert/replacing_output.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace heightconv {

// A path that cannot be examined counts as no folder here; Open examines it again and reports the
// error.
bool IsFolderDestination(const char* path) {
    system::PathKind kind;
    return system::Files().Examine(path, &kind) && kind == system::PathKind::Directory;
}

bool LeadsToOpenedFile(system::Handle opened, const char* destPath, bool& same) {
    same = false;
    if (std::string(destPath) == "-") return true;
    system::FileIdentity source;
    system::FileIdentity dest;
    if (!system::Files().Identify(destPath, &dest)) return false;
    // The source is already open, so a destination that does not exist cannot be the same file.
    if (!dest.exists) return true;
    if (!system::Files().IdentifyHandle(opened, &source)) return false;
    same = source.SameAs(dest);
    return true;
}

bool ReplacingOutput::Open(const char* destPath) {
    system::FileServices& files = system::Files();
    failed_ = false;
    error_ = system::FileError::None;
    const auto fail = [&](system::FileError error) {
        error_ = error;
        return false;
    };
    // An empty name names no file; some systems would take it for the folder.
    if (destPath[0] == '\0') return fail(system::FileError::NotFound);
    system::PathKind leadsTo;
    if (!files.Examine(destPath, &leadsTo)) return fail(files.LastError());
    if (leadsTo == system::PathKind::Directory) return fail(system::FileError::AccessDenied);
    if (leadsTo == system::PathKind::Other) {
        system::Handle handle;
        if (!files.OpenStream(destPath, &handle)) return fail(files.LastError());
        stream_.Reset(handle);
        return true;
    }
    // Examine told what the path leads to, while Inspect can report the link itself. A link is
    // resolved first so that the replacement lands on its target and not on the link.
    system::PathKind kind;
    if (!files.Inspect(destPath, &kind)) return fail(files.LastError());
    std::string target = destPath;
    if (kind == system::PathKind::Link && !files.ResolvePath(destPath, &target))
        return fail(files.LastError());
    if (!replacement_.Begin(target.c_str())) return fail(replacement_.Error());
    return true;
}

bool ReplacingOutput::OpenStandardOutput() {
    failed_ = false;
    error_ = system::FileError::None;
    system::Handle handle;
    if (!system::Files().OpenStandardStream(system::StandardStream::Output, &handle)) {
        error_ = system::Files().LastError();
        return false;
    }
    stream_.Reset(handle);
    return true;
}

void ReplacingOutput::Write(const char* bytes, std::size_t count) {
    const system::Handle file = stream_.Held() ? stream_.Get() : replacement_.File();
    // Once a write has failed, later bytes are dropped, so no output continues after a gap.
    if (failed_ ||
        (!stream_.Held() && replacement_.GetState() != system::ReplacementFile::State::Begun)) {
        return;
    }
    while (count > 0) {
        // The system call takes a 32-bit count, so large writes go out in parts of at most 1 GiB:
        // 2.5 GiB takes three calls.
        const auto part = static_cast<std::uint32_t>(std::min<std::size_t>(count, 1u << 30));
        std::uint32_t done = 0;
        if (!system::Files().Write(file, bytes, part, &done) || done != part) {
            error_ = system::Files().LastError();
            // A short write may come without a system error; it is then reported as a full disk.
            if (error_ == system::FileError::None) error_ = system::FileError::DiskFull;
            failed_ = true;
            return;
        }
        bytes += part;
        count -= part;
    }
}

bool ReplacingOutput::Commit() {
    if (stream_.Held()) {
        // The stream is closed even after a failed write, but a close error is recorded only when
        // no earlier one would be overwritten.
        const bool closed = stream_.Close();
        if (!closed && !failed_) error_ = system::Files().LastError();
        return closed && !failed_;
    }
    if (failed_) {
        replacement_.Discard();
        return false;
    }
    if (!replacement_.Keep()) {
        error_ = replacement_.Error();
        return false;
    }
    return true;
}

}  // namespace heightconv

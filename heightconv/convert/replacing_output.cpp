#include "heightconv/convert/replacing_output.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace heightconv {

bool IsFolderDestination(const char* path) {
    system::PathKind kind;
    return system::Files().Examine(path, &kind) && kind == system::PathKind::Directory;
}

bool ReplacingOutput::Open(const char* destPath) {
    system::FileServices& files = system::Files();
    failed_ = false;
    system::PathKind leadsTo;
    if (!files.Examine(destPath, &leadsTo)) return false;
    if (leadsTo == system::PathKind::Directory) return false;
    if (leadsTo == system::PathKind::Other) {
        system::Handle handle;
        if (!files.OpenStream(destPath, &handle)) return false;
        stream_.Reset(handle);
        return true;
    }
    system::PathKind kind;
    if (!files.Inspect(destPath, &kind)) return false;
    std::string target = destPath;
    if (kind == system::PathKind::Link && !files.ResolvePath(destPath, &target)) return false;
    return replacement_.Begin(target.c_str());
}

void ReplacingOutput::Write(const char* bytes, std::size_t count) {
    const system::Handle file = stream_.Held() ? stream_.Get() : replacement_.File();
    if (failed_ ||
        (!stream_.Held() && replacement_.GetState() != system::ReplacementFile::State::Begun)) {
        return;
    }
    while (count > 0) {
        const auto part = static_cast<std::uint32_t>(std::min<std::size_t>(count, 1u << 30));
        std::uint32_t done = 0;
        if (!system::Files().Write(file, bytes, part, &done) || done != part) {
            failed_ = true;
            return;
        }
        bytes += part;
        count -= part;
    }
}

bool ReplacingOutput::Commit() {
    if (stream_.Held()) return stream_.Close() && !failed_;
    if (failed_) {
        replacement_.Discard();
        return false;
    }
    return replacement_.Keep();
}

}  // namespace heightconv

#include "heightconv/convert/replacing_output.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "heightconv/convert/narrow_path.h"

namespace heightconv {
namespace {

constexpr const char* kMarker = ".~";

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

bool IsReplacementLeftover(const std::string& name, const std::string& destName) {
    const std::string prefix = destName + kMarker;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    return dash != std::string::npos && AllDigits(rest.substr(0, dash)) &&
           AllDigits(rest.substr(dash + 1));
}

ReplacingOutput::~ReplacingOutput() {
    OutputFiles& files = CurrentOutputFiles();
    if (open_) files.Close(file_);
    if (!temporary_.empty()) files.RemoveUnlessOpen(temporary_.c_str());
}

bool ReplacingOutput::Open(const char* destPath) {
    static std::atomic<unsigned> counter{0};
    OutputFiles& files = CurrentOutputFiles();
    const OutputFiles::Kind kind = files.Classify(destPath);
    if (kind == OutputFiles::Kind::Kept) return false;
    if (kind == OutputFiles::Kind::NoFile) {
        inPlace_ = open_ = files.OpenNoFile(destPath, &file_);
        return open_;
    }
    std::error_code error;
    dest_ = destPath;
    if (std::filesystem::is_symlink(PathFromNarrow(dest_), error)) {
        dest_ = NarrowFromPath(std::filesystem::weakly_canonical(PathFromNarrow(dest_), error));
        if (error) return false;
    }
    RemoveLeftovers();
    std::string name =
        dest_ + kMarker + std::to_string(files.ProcessNumber()) + "-" + std::to_string(counter++);
    if (!files.CreateNew(name.c_str(), &file_)) return false;
    temporary_ = name;
    open_ = true;
    return true;
}

// Names of this form belong to runs on the same destination; those still
// writing keep their files open, and RemoveUnlessOpen leaves them alone.
void ReplacingOutput::RemoveLeftovers() const {
    namespace fs = std::filesystem;
    const fs::path dest = PathFromNarrow(dest_);
    const fs::path folder = dest.has_parent_path() ? dest.parent_path() : fs::path(".");
    const std::string destName = NarrowFromPath(dest.filename());
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = NarrowFromPath(it->path().filename());
        if (!IsReplacementLeftover(name, destName)) continue;
        CurrentOutputFiles().RemoveUnlessOpen(NarrowFromPath(it->path()).c_str());
    }
}

void ReplacingOutput::Write(const char* bytes, std::size_t count) {
    if (failed_ || !open_) return;
    if (!CurrentOutputFiles().Write(file_, bytes, count)) failed_ = true;
}

bool ReplacingOutput::Commit() {
    if (!open_) return false;
    OutputFiles& files = CurrentOutputFiles();
    open_ = false;
    bool closed = files.Close(file_);
    if (inPlace_) return closed && !failed_;
    if (failed_ || !closed || !files.Replace(temporary_.c_str(), dest_.c_str())) {
        files.RemoveUnlessOpen(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    temporary_.clear();
    return true;
}

}  // namespace heightconv

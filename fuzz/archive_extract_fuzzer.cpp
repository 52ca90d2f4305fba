// Fuzzes what extract and test do with an archive before and while they
// write: the whole-tree walk (stopping at damage as extract does, and going
// on past it as test does), the reading of every file with its envelope, and
// extract's rules for the names it may write. The walk's work must stay
// bounded by the archive's size, and every name the rules let through must
// stay inside the directory it is written under, on either platform.
//
// Input: the archive file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datafile/archive_entry_content.h"
#include "datafile/archive_file.h"
#include "datafile/archive_walk.h"
#include "datafile/extract_name_rules.h"
#include "datafile/image_memory.h"
#include "fuzz/memory_file_services.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Whether "ROOT/" followed by `name`, read as the platform of `rules` reads
// a path, names something inside ROOT: an independent, lexical resolution.
bool StaysInside(const std::string& name, datafile::NameRules rules) {
    bool windows = rules == datafile::NameRules::Windows;
    std::string path = name;
    for (char& c : path) c = c == '\\' ? '/' : c;
    if (!path.empty() && path[0] == '/') return false;
    if (windows && path.size() >= 2 && path[1] == ':') return false;  // a drive
    int depth = 0;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        // Windows drops trailing dots and spaces: "... " is "..".
        while (windows && !part.empty() && (part.back() == '.' || part.back() == ' ') &&
               part != "." && part != "..") {
            part.pop_back();
        }
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return depth >= 1;
}

class Checker final : public datafile::ArchiveWalkVisitor {
  public:
    explicit Checker(ArchiveFile& archive) : archive_(archive) {}

    void Directory(const datafile::ArchiveWalkEntry& entry) override { Name(entry); }

    void File(const datafile::ArchiveWalkEntry& entry) override {
        Name(entry);
        Check(entry.offset <= archive_.fileSize && entry.value <= archive_.fileSize - entry.offset);
        std::uint8_t* content = nullptr;
        std::uint32_t length = 0;
        datafile::EntryContentProblem problem;
        if (datafile::ReadArchiveEntryContent(archive_, entry, &content, &length, &problem)) {
            Check((content == nullptr) == (length == 0));
            std::uint32_t declared = 0;
            if (datafile::DeclaredContentLength(archive_, entry, &declared)) {
                Check(declared == length);
            }
        } else {
            Check(content == nullptr && problem != datafile::EntryContentProblem::None);
        }
        datafile::FreeBytes(content);
    }

    std::size_t visits = 0;

  private:
    void Name(const datafile::ArchiveWalkEntry& entry) {
        ++visits;
        Check(std::strlen(entry.path) < 1024 && entry.depth < 16);
        std::size_t length = std::strlen(entry.name);
        for (datafile::NameRules rules :
             {datafile::NameRules::Portable, datafile::NameRules::Windows}) {
            if (datafile::IsExtractableName(entry.name, length, rules)) {
                Check(StaysInside(entry.name, rules));
                Check(std::strpbrk(entry.name, "/\\:") == nullptr);
            }
        }
    }

    ArchiveFile& archive_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::testing::MemoryFileServices files;
    {
        platform::ScopedFileServices use(files);
        files.Put("game.arc", data, size);
        ArchiveFile archive;
        if (archive.Open("game.arc")) {
            Checker stopping(archive);
            bool whole = datafile::WalkArchive(archive, stopping, /*goOn=*/false);
            Checker goingOn(archive);
            bool wholeToo = datafile::WalkArchive(archive, goingOn, /*goOn=*/true);
            Check(whole == wholeToo);
            Check(goingOn.visits >= stopping.visits);
            if (whole) Check(goingOn.visits == stopping.visits);
            // Each entry has a record of 10 bytes at least, reached once.
            Check(goingOn.visits * 10 <= size);
        }
    }
    Check(files.NothingOpen());
    return 0;
}

// The few file calls that writing a TGA in place of a destination takes, in
// our own terms, with one implementation per platform. All calls go through
// the current OutputFiles object, which tests may replace (ScopedOutputFiles)
// to fail or end the run at any call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace heightconv {

using OutputHandle = std::intptr_t;

class OutputFiles {
  public:
    virtual ~OutputFiles() = default;

    enum class Kind {
        Missing,
        File,    // a file that is not read-only
        Kept,    // a folder or a read-only file, which nothing replaces
        NoFile,  // a device or a pipe, written as it is
    };
    // What `path` is, symbolic links followed.
    virtual Kind Classify(const char* path) = 0;
    // Opens what Classify found to be NoFile for writing.
    virtual bool OpenNoFile(const char* path, OutputHandle* out) = 0;
    // Creates `path`, which must not exist, and opens it for writing. While
    // it is open, RemoveUnlessOpen leaves it alone.
    virtual bool CreateNew(const char* path, OutputHandle* out) = 0;
    // Writes all `count` bytes, or fails.
    virtual bool Write(OutputHandle file, const char* bytes, std::size_t count) = 0;
    virtual bool Close(OutputHandle file) = 0;
    // Puts the closed file `from` in place of `to` in one atomic step, whether
    // or not `to` exists; the new file keeps the old one's permissions. Only
    // a file that is not read-only, or nothing, is replaced.
    virtual bool Replace(const char* from, const char* to) = 0;
    // Removes the file `path` unless a run has it open.
    virtual bool RemoveUnlessOpen(const char* path) = 0;
    // A number no other running process has, for names of its own.
    virtual std::uint32_t ProcessNumber() = 0;
};

OutputFiles& NativeOutputFiles();
OutputFiles& CurrentOutputFiles();

class ScopedOutputFiles {
  public:
    explicit ScopedOutputFiles(OutputFiles& replacement);
    ~ScopedOutputFiles();
    ScopedOutputFiles(const ScopedOutputFiles&) = delete;
    ScopedOutputFiles& operator=(const ScopedOutputFiles&) = delete;

  private:
    OutputFiles* previous_;
};

}  // namespace heightconv

// Lets a console show the names the programs print. Names are UTF-8 on every
// platform (see file_services.h); a Windows console shows text in its own
// output code page, which the programs' manifests do not change. For as long
// as the object lives, a console that standard output or standard error
// writes to shows UTF-8, and it gets its own code page back afterwards.
// Output to a file or a pipe is never converted: it gets the bytes as they are.
#pragma once

namespace platform {

class Utf8ConsoleOutput {
  public:
    Utf8ConsoleOutput();
    ~Utf8ConsoleOutput();
    Utf8ConsoleOutput(const Utf8ConsoleOutput&) = delete;
    Utf8ConsoleOutput& operator=(const Utf8ConsoleOutput&) = delete;

  private:
    // Zero: nothing to give back. Only the Windows body uses it.
    [[maybe_unused]] unsigned previousCodePage_ = 0;
};

}  // namespace platform

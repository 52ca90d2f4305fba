// The conversions the walks run, one table for all of them (the file-fault,
// allocation and kill walks, and the soak's list of the same jobs): the
// four-argument form's plain TGA, a 16-bit PGM, a PNG, a crop with an offset
// and the reverse conversion, each on a source of a few megabytes at most,
// whose image takes more than one write.
#pragma once

#include <string>
#include <vector>

namespace heightconv::testing {

enum class Program { kRaw2Tga, kImg2Raw };

struct ConversionJob {
    const char* name;
    Program program;
    std::string sourceName;  // in the working directory, a name DEST may have too
    std::string destName;    // a new or an old destination's name
    std::string source;      // its bytes
    // The options and the crop, before and after SOURCE DEST:
    // program before... SOURCE DEST after...
    std::vector<std::string> before;
    std::vector<std::string> after;
    // SOURCE is "-", standard input (and the callers give DEST "-").
    bool streams = false;

    // raw2tga SOURCE DEST WIDTH HEIGHT, whose texts are ConvertRawToTga's.
    bool PlainForm() const { return program == Program::kRaw2Tga && before.empty(); }
    // The command line, with `dest` as DEST ("raw2tga", ..., SOURCE, DEST, ...);
    // SOURCE is "-" for a job of StandardStreamJobs.
    std::vector<std::string> Words(const std::string& dest) const;
};

const std::vector<ConversionJob>& ConversionJobs();
// A map from standard input to a PNG on standard output, and that PNG back
// through both streams: SOURCE and DEST are "-", sourceName and destName
// the files the streams are put on (StandardStreamsOn).
const std::vector<ConversionJob>& StandardStreamJobs();

// Puts standard input on the file `input` and standard output on `output`
// (created or emptied) for its lifetime, so that "-" reads and writes them.
// POSIX only: elsewhere Available() is false and nothing moves.
class StandardStreamsOn {
  public:
    StandardStreamsOn(const std::string& input, const std::string& output);
    ~StandardStreamsOn();
    StandardStreamsOn(const StandardStreamsOn&) = delete;
    StandardStreamsOn& operator=(const StandardStreamsOn&) = delete;
    static bool Available();

  private:
    int saved_[2] = {-1, -1};
};

// Runs `job` in this process with `dest` as DEST, as the program would,
// without a line on standard error: true when it wrote DEST, otherwise false
// with the text the program would print. The four-argument form goes through
// ConvertRawToTga, as ORLIVAN converts, and its text is g_lastError.
bool RunConversion(const ConversionJob& job, const std::string& dest, std::string& error);

// Runs the program's own main path (RunRaw2Tga, RunImg2Raw) on the words;
// gives its exit status.
int RunProgram(const ConversionJob& job, const std::string& dest);

}  // namespace heightconv::testing

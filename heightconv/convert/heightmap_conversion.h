// A heightmap of any layout to a TGA, PGM or PNG image: the source ("-":
// standard input), its samples located as described, a crop of them at the
// output's levels written to the destination ("-": standard output). The
// destination is replaced only when the image is complete. The four-argument
// form of raw2tga and ORLIVAN's conversion (ConvertRawToTga) are jobs of this
// one pipeline too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "heightconv/convert/gray_rows.h"
#include "heightconv/convert/image_sink.h"
#include "heightconv/convert/image_writers.h"
#include "heightconv/convert/level_scale.h"
#include "heightconv/convert/sample_layout.h"
#include "heightconv/convert/sample_rows.h"
#include "heightconv/system/file_services.h"

namespace heightconv {

struct HeightmapJob {
    std::string source;
    std::string dest;
    SourceDescription description;
    Crop crop;
    // The crop runs from its offset to the map's right and bottom edges: the
    // whole map unless --offset moves it.
    bool cropToEdges = false;
    bool normalize = false;
    ImageFormat format = ImageFormat::kTga;
    // The four-argument form, as ConvertRawToTga promises it: its fixed
    // "Error! ..." texts, the source read whole before the destination is
    // touched (so a source that is DEST needs no telling), sizes in 32 bits
    // (2 GiB or more refused), and "-" an ordinary name.
    bool plainForm = false;
};

// Texts begin with the file they are about ("in.raw: ..."); the caller adds
// its own name.
struct ConversionReport {
    std::vector<std::string> warnings;
    std::string error;
    // The system's reason when a file call failed (None when the conversion
    // failed on its own checks), for the four-argument form's callers: its
    // texts carry none.
    system::FileError cause = system::FileError::None;
};

bool ConvertHeightmap(const HeightmapJob& job, ConversionReport& report);

// The steps of a conversion: where the samples are, checked before
// anything is read or written; the levels (normalizing reads the whole map);
// then the image.
struct ConversionPlan {
    SampleLayout layout;
    Crop crop;  // the job's, its size filled in when it runs to the edges
    LevelScale scale;
    int outputDepth = 8;
};
bool PlanConversion(std::int64_t size, const HeightmapJob& job, ConversionPlan& plan,
                    ConversionReport& report);
bool PrepareLevels(SampleRows& samples, const HeightmapJob& job, ConversionPlan& plan,
                   ConversionReport& report);
bool WritePlannedImage(SampleRows& samples, const HeightmapJob& job, const ConversionPlan& plan,
                       ImageSink& sink, ConversionReport& report);

// The whole conversion on bytes in memory, into `sink`; the job's names only name things
// in the texts.
bool ConvertHeightmapBytes(const unsigned char* bytes, std::size_t size, const HeightmapJob& job,
                           ImageSink& sink, ConversionReport& report);

// How a name appears in the texts: "-" is standard input or output, an
// empty name ''.
std::string SourceNameForText(const std::string& name);
std::string DestNameForText(const std::string& name);
// ": " and the system's reason for a failed file call, or nothing when there
// is none to tell ("could not be opened: not found").
std::string Because(system::FileError error);

}  // namespace heightconv

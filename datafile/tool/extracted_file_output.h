// How extract writes each file: as every other output of the programs is
// written, so that nothing the user had is lost and a run that does not
// complete leaves no file where there was none. This is the one place that
// does it, so a change of the replacement touches extract here alone.
#pragma once

#include <cstdint>

#include "platform/file_services.h"

namespace datafile::tool {

// Replaces (or creates) the file `path` with `length` bytes of content,
// kept on disk in the form of the layer flags `flags` (DF_SCRAMBLED,
// DF_COMPRESSED) as put keeps it. False, with the reason in *error.
bool WriteExtractedFile(const char* path, const std::uint8_t* content, std::uint32_t length,
                        std::uint32_t flags, platform::FileError* error);

}  // namespace datafile::tool

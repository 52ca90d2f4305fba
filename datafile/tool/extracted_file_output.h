// How extract writes each file: as every other output of the programs is
// written, so that nothing the user had is lost and a run that does not
// complete leaves no file where there was none. This is the one place that
// does it, so a change of the replacement touches extract here alone.
#pragma once

#include <cstdint>

#include "platform/file_services.h"

namespace datafile::tool {

// Replaces (or creates) the entry `name` of the open `directory` with
// `length` bytes of content, kept on disk in the form of the layer flags
// `flags` (DF_SCRAMBLED, DF_COMPRESSED) as put keeps it. Everything goes
// through the directory's handle (ReplacementFile::BeginAt): the temporary
// is made in it and named in it, flushed to the disk before it takes the
// name. False, with the reason for a message in *reason ("disk full", "out
// of memory", ...).
bool WriteExtractedFileAt(platform::Handle directory, const char* name, const std::uint8_t* content,
                          std::uint32_t length, std::uint32_t flags, const char** reason);

}  // namespace datafile::tool

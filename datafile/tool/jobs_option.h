// The --jobs N option of pack: how many threads compress and scramble.
#pragma once

namespace datafile::tool {

// Parses N, a whole number from 1 to 1024; false for anything else.
bool ParseJobs(const char* text, unsigned* jobs);

}  // namespace datafile::tool

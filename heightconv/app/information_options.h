// The options that ask the program about itself rather than for a dialog.
#pragma once

#include <cstdio>

namespace heightconv {

// Answers --help or --version on `out` when the arguments of main hold one
// before any "--"; true when answered, and the program then ends with status
// 0 without opening a window (so they work without a display).
bool AnswerInformationOption(int argc, char** argv, std::FILE* out);

}  // namespace heightconv

// The raw2tga command: raw2tga SOURCE DEST WIDTH HEIGHT, a batch front end to
// ConvertRawToTga.
#pragma once

namespace heightconv {

// Exit status of the command: 0 after a conversion (nothing printed), 1 after
// a failed one (its text on standard error), 2 for a wrong argument count or a
// WIDTH or HEIGHT that is not a whole decimal number in the 32-bit range.
// `raw2tga --version` prints the name and version with status 0.
int RunRaw2Tga(int argc, char** argv);

}  // namespace heightconv

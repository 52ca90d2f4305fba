// The img2raw command: img2raw [OPTION]... SOURCE DEST, an image (PNG, PGM,
// TGA) back to a RAW heightmap, the reverse of raw2tga.
#pragma once

namespace heightconv {

// Exit status of the command: 0 after a conversion (nothing printed but a
// line about pixels that are not opaque), 1 after a failed one (its text on
// standard error), 2 for wrong use. `img2raw --version` prints the name and
// version with status 0.
int RunImg2Raw(int argc, char** argv);

}  // namespace heightconv

// Captures of the screen under test, for people to look at.
#pragma once

namespace heightconv::testing {

// The whole screen as a 24-bit BMP file named `name` in the build folder.
bool SaveScreenBitmap(const char* name);

}  // namespace heightconv::testing

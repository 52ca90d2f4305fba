// Numbers as the props mover reads them: the C library's atof in the C
// locale, limited to decimal notation. Leading white space is skipped, then
// the longest prefix of the form [sign] digits [. digits] [e [sign] digits] is
// taken; anything else, hexadecimal, "inf" and "nan" included, reads as 0.
#pragma once

namespace propsmover {

double ParseDecimalPrefix(const char* text);

}  // namespace propsmover

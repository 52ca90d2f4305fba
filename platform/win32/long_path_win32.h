// Whole path names for the wide file calls. Narrow names are UTF-8 (see the
// programs' manifest) or the ANSI code page; the narrow file calls convert
// them into a buffer of MAX_PATH characters, so no name longer than that gets
// through them, on Windows as under Wine. The wide calls take up to 32767
// characters, and on every Windows when the name is in its "\\?\" form.
#pragma once

#include <string>

namespace platform {

// NAME in UTF-16; when its full form is 248 characters or more (the limit of
// a folder's name without long path support), that full form behind "\\?\"
// ("\\?\UNC\" for a share), with / turned into \ and . and .. resolved as
// Windows resolves them. A name already in a device or "\\?\" form, and
// every shorter one, stays as it is. Empty when NAME has no UTF-16 spelling.
std::wstring LongPathW(const char* name);

// The NT form of NAME's full path (\??\C:\..., \??\UNC\server\...), as a
// rename through a handle takes it; empty when there is none.
std::wstring NtPathW(const char* name);

}  // namespace platform

// The Windows API headers, for every part of heightconv that calls Windows:
// the dialog layer's types (afx_types.h), the tests that drive ORLIVAN.EXE
// and the resource scripts. Windows builds only.
#pragma once

#ifndef _WIN32
#error "windows_api.h is for Windows builds only"
#endif

// Leaves out the parts of the API nobody here calls (sockets, cryptography,
// OLE), and keeps min and max free for std::min and std::max.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// The A/W macros of these headers rename members of ours that share their
// names (LoadIcon, SetWindowText, GetFileTitle, ...). Included first in every
// translation unit, through afx_types.h, they rename them alike everywhere.
#include <windows.h>
// The common file dialogs; not part of the lean set, and it needs windows.h.
// Resource scripts (RC_INVOKED) need only the styles of windows.h.
#ifndef RC_INVOKED
#include <commdlg.h>
#endif

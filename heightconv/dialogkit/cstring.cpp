/*
 * Looks the text up in the current resource table and copies it; no table counts as no such
 * string.
 */
#include "heightconv/dialogkit/cstring.h"

#include "heightconv/dialogkit/framework_state.h"

BOOL CString::LoadString(UINT id) {
    const heightconv::dialogkit::ResourceTable* resources =
        heightconv::dialogkit::CurrentResources();
    const char* text = resources ? resources->FindString(static_cast<int>(id)) : nullptr;
    if (text == nullptr) return FALSE;
    m_text = text;
    return TRUE;
}

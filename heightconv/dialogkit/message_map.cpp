/*
 * Finds and runs the handler for a message. DispatchMessageMap starts at the table the virtual
 * GetMessageMap returns and follows the base links until one is null, as in CCmdTarget's own
 * table.
 */
#include "heightconv/dialogkit/message_map.h"

namespace heightconv::dialogkit {
namespace {

bool Matches(const AFX_MSGMAP_ENTRY& entry, UINT message, WPARAM wParam) {
    if (entry.nMessage != message) return false;
    if (message != WM_COMMAND) return true;
    // WM_COMMAND packs two values into wParam: 0x00010005 matches id 5 with code 1.
    return entry.nID == LOWORD(wParam) && entry.nCode == HIWORD(wParam);
}

}  // namespace
}  // namespace heightconv::dialogkit

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY noEntries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP messageMap = {nullptr, &noEntries[0]};
    return &messageMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

bool CCmdTarget::DispatchMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
            if (heightconv::dialogkit::Matches(*entry, message, wParam)) {
                // Cleared first, so a handler that sets no result yields 0; without a match the
                // caller's value stays.
                result = 0;
                entry->pfn(this, wParam, lParam, result);
                return true;
            }
        }
    }
    return false;
}

/*
 * Passes each closing message on as the next one through the window, so the host sees every step.
 */
#include "heightconv/dialogkit/default_processing.h"

namespace heightconv::dialogkit {

bool ApplyCommonDefault(DialogWindow& window, UINT message, WPARAM wParam, LPARAM /*lParam*/,
                        LRESULT& result) {
    result = 0;
    // The low four bits are masked off, so 0xF063 still counts as SC_CLOSE.
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
        window.SendMessage(WM_CLOSE, 0, 0);
        return true;
    }
    if (message == WM_CLOSE) {
        window.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    }
    return false;
}

}  // namespace heightconv::dialogkit

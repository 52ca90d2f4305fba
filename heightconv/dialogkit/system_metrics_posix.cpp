// Where the real GetSystemMetrics is missing, the window system's backend
// answers it.
#include "heightconv/dialogkit/afx_types.h"
#include "heightconv/dialogkit/framework_state.h"

int GetSystemMetrics(int index) {
    heightconv::dialogkit::UiBackend* backend = heightconv::dialogkit::CurrentBackend();
    return backend ? backend->GetSystemMetrics(index) : 0;
}

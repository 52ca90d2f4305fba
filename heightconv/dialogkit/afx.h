// Everything a dialog program includes.
#pragma once

#include "heightconv/dialogkit/afx_types.h"
#include "heightconv/dialogkit/cstring.h"
#include "heightconv/dialogkit/dialog.h"
#include "heightconv/dialogkit/file_dialog.h"
#include "heightconv/dialogkit/message_map.h"
#include "heightconv/dialogkit/winapp.h"
#include "heightconv/dialogkit/window.h"

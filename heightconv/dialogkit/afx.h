// Everything a dialog program includes.
#pragma once

#include "dialogkit/afx_types.h"
#include "dialogkit/cstring.h"
#include "dialogkit/dialog.h"
#include "dialogkit/file_dialog.h"
#include "dialogkit/message_map.h"
#include "dialogkit/winapp.h"
#include "dialogkit/window.h"

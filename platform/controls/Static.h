#pragma once

// The STATIC control: a text on the dialog's face, drawn from the top left.

#include "platform/WinTypes.h"

namespace platform {

LRESULT staticProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform

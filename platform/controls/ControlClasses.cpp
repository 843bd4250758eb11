#include "platform/controls/ControlClasses.h"

#include <mutex>

#include "platform/controls/Button.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/Edit.h"
#include "platform/controls/ListView.h"
#include "platform/controls/ProgressBar.h"
#include "platform/controls/Static.h"
#include "platform/controls/TreeView.h"
#include "platform/gdi/Colour.h"
#include "platform/window/WindowTable.h"

namespace platform {

void registerControlClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerWindowClass(WindowClass{WC_EDITA, &editProcedure, 0, nullptr});
    registerWindowClass(WindowClass{WC_BUTTONA, &buttonProcedure, 0, nullptr});
    registerWindowClass(WindowClass{WC_STATICA, &staticProcedure, 0, nullptr});
    registerWindowClass(WindowClass{WC_TREEVIEWA, &treeViewProcedure, 0, nullptr});
    registerWindowClass(WindowClass{WC_LISTVIEWA, &listViewProcedure, 0, nullptr});
    // A dialog's face is erased with the button face colour (a system colour + 1).
    registerWindowClass(WindowClass{WC_DIALOGA, &dialogProcedure, 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)});
    registerWindowClass(WindowClass{PROGRESS_CLASSA, &progressBarProcedure, 0, nullptr});
  });
}

}  // namespace platform

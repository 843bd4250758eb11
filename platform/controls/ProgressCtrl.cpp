#include "platform/controls/ProgressCtrl.h"

#include "platform/controls/ControlClasses.h"

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  platform::registerControlClasses();
  HWND parentWindow = parent != nullptr ? parent->m_hWnd : nullptr;
  if (parentWindow != nullptr) {
    style |= WS_CHILD;
  }
  return CreateEx(0, PROGRESS_CLASSA, "", style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                  parentWindow, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

void CProgressCtrl::SetRange(short lower, short upper) {
  SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
}

void CProgressCtrl::SetRange32(int lower, int upper) {
  SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
  PBRANGE range{};
  SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  lower = range.iLow;
  upper = range.iHigh;
}

int CProgressCtrl::GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }

int CProgressCtrl::SetPos(int position) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position))); }

int CProgressCtrl::OffsetPos(int amount) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(amount))); }

int CProgressCtrl::SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }

int CProgressCtrl::StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }

COLORREF CProgressCtrl::SetBarColor(COLORREF colour) {
  return static_cast<COLORREF>(SendMessage(PBM_SETBARCOLOR, 0, static_cast<LPARAM>(colour)));
}

COLORREF CProgressCtrl::SetBkColor(COLORREF colour) {
  return static_cast<COLORREF>(SendMessage(PBM_SETBKCOLOR, 0, static_cast<LPARAM>(colour)));
}

const MessageMap* CProgressCtrl::GetThisMessageMap() {
  static const MessageMap map{&CWnd::GetThisMessageMap, {}};
  return &map;
}

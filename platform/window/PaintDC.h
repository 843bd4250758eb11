#pragma once

// The class library's window contexts: CPaintDC paints a window between BeginPaint
// and EndPaint (use it in a WM_PAINT handler), CClientDC draws on it at any time.
// When the window does not exist the object holds no context, and drawing through
// it does nothing. On the thread that owns the window.

#include "platform/Api.h"
#include "platform/gdi/DC.h"
#include "platform/window/MessageMap.h"
#include "platform/window/Paint.h"
#include "platform/window/Wnd.h"

class BRISVANE_API CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;

  PAINTSTRUCT m_ps{};

 protected:
  HWND m_hWnd = nullptr;
};

class BRISVANE_API CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 protected:
  HWND m_hWnd = nullptr;
};

namespace msgmap {

template <auto Member>
LRESULT invokeEraseBkgnd(CWnd& target, UINT, WPARAM wParam, LPARAM) {
  using C = typename MemberTraits<decltype(Member)>::Class;
  return static_cast<LRESULT>((static_cast<C&>(target).*Member)(CDC::FromHandle(reinterpret_cast<HDC>(wParam))));
}

// WM_ERASEBKGND: the handler takes the context (CDC*) and answers whether it erased.
template <auto Member>
constexpr MessageMapEntry onEraseBkgnd() {
  return {WM_ERASEBKGND, WM_ERASEBKGND, 0, 0, true, &invokeEraseBkgnd<Member>};
}

}  // namespace msgmap

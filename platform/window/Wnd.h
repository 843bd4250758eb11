#pragma once

// CWnd: a C++ object attached to a window handle. Messages reach the object through
// WindowProc, which walks the class's message map (derived class first) and falls
// back to the default procedure: the window class's own procedure for a subclassed
// window, DefWindowProcA otherwise.
//
// An object is used on the thread that owns its window. Its destructor destroys the
// window it created; a window it only subclassed gets its own procedure back.

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/text/String.h"
#include "platform/window/MessageMap.h"
#include "platform/window/Window.h"

class CDC;

class BRISVANE_API CWnd {
 public:
  CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  virtual ~CWnd();

  HWND m_hWnd = nullptr;

  [[nodiscard]] HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }  // NOLINT: implicit, as on the platform.

  // The object attached to a handle, or a wrapper object that lives as long as the
  // window; null for a null or unknown handle.
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromHandlePermanent(HWND hwnd);
  // The parent given, else null: there is no application main window here.
  static CWnd* GetSafeOwner(CWnd* parent = nullptr, HWND* topLevel = nullptr);

  // Creation. The object receives every message from WM_NCCREATE on.
  virtual BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                        int width, int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
  virtual BOOL DestroyWindow();
  BOOL Attach(HWND hwnd);
  HWND Detach();
  // Routes the window's messages to this object; the window's former procedure
  // becomes this object's default procedure.
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  // Message handling.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The current message passed to the default procedure.
  LRESULT Default();
  virtual const MessageMap* GetMessageMap() const;
  static const MessageMap* GetThisMessageMap();
  // Called after the window's last message; the handle is already gone.
  virtual void PostNcDestroy() {}

  // The usual wrappers of the window calls.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  void SetWindowText(LPCSTR text);
  int GetWindowText(LPSTR buffer, int size) const;
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const;
  [[nodiscard]] BOOL IsWindow() const;
  BOOL ShowWindow(int command);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  CWnd* SetFocus();
  static CWnd* GetFocus();
  CWnd* GetParent() const;
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  void GetClientRect(LPRECT rect) const;
  void GetWindowRect(LPRECT rect) const;
  void ScreenToClient(LPPOINT point) const;
  void ScreenToClient(LPRECT rect) const;
  void ClientToScreen(LPPOINT point) const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
  void ValidateRect(LPCRECT rect);
  void UpdateWindow();
  BOOL RedrawWindow(LPCRECT rect = nullptr, void* region = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr);
  BOOL KillTimer(UINT_PTR id);
  void SetFont(HFONT font, BOOL redraw = TRUE);
  HFONT GetFont() const;
  LONG_PTR SetWindowLong(int index, LONG_PTR value);
  LONG_PTR GetWindowLong(int index) const;

 protected:
  // Default processing of the common messages, for handlers of derived classes.
  void OnTimer(UINT_PTR id);

 private:
  friend LRESULT cwndProcedure(HWND, UINT, WPARAM, LPARAM);
  WNDPROC m_superProc = nullptr;  // the window's procedure before it was attached
  bool m_ownsWindow = false;      // created by CreateEx: destroyed with the object
  const MSG* m_currentMsg = nullptr;
};

// The procedure of every window with an attached object.
BRISVANE_API LRESULT cwndProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers a window class for CWnd-based windows and returns its name, which stays
// valid for the process.
BRISVANE_API LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                        HICON icon = nullptr);

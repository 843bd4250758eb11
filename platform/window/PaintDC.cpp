#include "platform/window/PaintDC.h"

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
  if (HDC hdc = ::BeginPaint(m_hWnd, &m_ps)) {
    Attach(hdc);
  }
}

CPaintDC::~CPaintDC() {
  if (m_hDC != nullptr) {
    Detach();
    ::EndPaint(m_hWnd, &m_ps);
  }
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
  if (HDC hdc = ::GetDC(m_hWnd)) {
    Attach(hdc);
  }
}

CClientDC::~CClientDC() {
  if (m_hDC != nullptr) {
    ::ReleaseDC(m_hWnd, Detach());
  }
}

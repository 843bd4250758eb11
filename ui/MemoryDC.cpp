#include "ui/MemoryDC.h"

CMemoryDC::CMemoryDC(CDC* dc) : m_pDC(dc), m_bMemDC(dc->IsPrinting() ? FALSE : TRUE) {
  if (m_bMemDC) {
    dc->GetClipBox(&m_rect);
    CreateCompatibleDC(dc);
    m_bitmap.CreateCompatibleBitmap(dc, m_rect.Width(), m_rect.Height());
    m_oldBitmap = SelectObject(&m_bitmap);
    SetWindowOrg(m_rect.left, m_rect.top);
  } else {
    m_bPrinting = dc->m_bPrinting;
    m_hDC = dc->m_hDC;
    m_hAttribDC = dc->m_hAttribDC;
  }
}

CMemoryDC::~CMemoryDC() {
  if (m_bMemDC) {
    m_pDC->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top, SRCCOPY);
    SelectObject(m_oldBitmap);
    m_bitmap.DeleteObject();
    DeleteDC();
  } else {
    // The handles are the target's: CDC's destructor must not delete them.
    m_hDC = m_hAttribDC = nullptr;
  }
}

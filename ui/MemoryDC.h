#pragma once

// CMemoryDC: paints through an off-screen bitmap so that a control does not
// flicker. Made on a paint context, it covers the context's clip box with a bitmap
// of that size whose window origin is the box's top-left corner, so drawing code
// uses client coordinates unchanged; clip regions, being device coordinates, must
// be given relative to the box (LPtoDP turns client coordinates into them). Its
// destruction copies the bitmap to the target at the same place. On a printer
// context it draws straight to the target instead.
//
// Not exported: the library's own. On the thread that paints.

#include "platform/gdi/DC.h"
#include "platform/gdi/GdiObject.h"
#include "platform/gdi/Rect.h"

class CMemoryDC : public CDC {
 public:
  explicit CMemoryDC(CDC* dc);
  CMemoryDC(const CMemoryDC&) = delete;
  CMemoryDC& operator=(const CMemoryDC&) = delete;
  ~CMemoryDC() override;

 private:
  CBitmap m_bitmap;                  // the off-screen picture
  CBitmap* m_oldBitmap = nullptr;    // what the memory context held before it
  CDC* m_pDC;                        // the target
  CRect m_rect;                      // the area painted, in the target's logical coordinates
  BOOL m_bMemDC;                     // drawing goes to memory, not straight to the target
};

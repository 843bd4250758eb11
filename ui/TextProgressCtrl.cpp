#include "ui/TextProgressCtrl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/gdi/Colour.h"
#include "platform/gdi/GdiObject.h"
#include "platform/gdi/Rect.h"
#include "platform/text/CodePage.h"
#include "platform/window/PaintDC.h"
#include "ui/MemoryDC.h"

namespace {

// A double as an int, saturated: a position far outside its range must not turn
// into an undefined conversion.
int saturated(double value) {
  return static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// The rectangle in the context's device coordinates, where clip regions live.
CRect deviceRect(const CDC& dc, CRect rect) {
  dc.LPtoDP(rect);
  return rect;
}

}  // namespace

CTextProgressCtrl::CTextProgressCtrl()
    : position(0),
      step(1),
      rangeUpper(100),
      rangeLower(0),
      showText(TRUE),
      lastBarWidth(-1),
      foreColour(GetSysColor(COLOR_HIGHLIGHT)),
      bkColour(GetSysColor(COLOR_WINDOW)),
      textForeColour(GetSysColor(COLOR_HIGHLIGHT)),
      textBkColour(GetSysColor(COLOR_WINDOW)) {}

CTextProgressCtrl::~CTextProgressCtrl() = default;

const MessageMap* CTextProgressCtrl::GetThisMessageMap() {
  static constexpr MessageMapEntry entries[] = {
      msgmap::onEraseBkgnd<&CTextProgressCtrl::OnEraseBkgnd>(),
      msgmap::onPaint<&CTextProgressCtrl::OnPaint>(),
      msgmap::onSize<&CTextProgressCtrl::OnSize>(),
      msgmap::onMessage<&CTextProgressCtrl::OnSetText>(WM_SETTEXT),
      msgmap::onMessage<&CTextProgressCtrl::OnGetText>(WM_GETTEXT),
  };
  static const MessageMap map{&CProgressCtrl::GetThisMessageMap, entries};
  return &map;
}

void CTextProgressCtrl::SetForeColour(COLORREF colour) { foreColour = colour; }
void CTextProgressCtrl::SetBkColour(COLORREF colour) { bkColour = colour; }
void CTextProgressCtrl::SetTextForeColour(COLORREF colour) { textForeColour = colour; }
void CTextProgressCtrl::SetTextBkColour(COLORREF colour) { textBkColour = colour; }
COLORREF CTextProgressCtrl::GetForeColour() const { return foreColour; }
COLORREF CTextProgressCtrl::GetBkColour() const { return bkColour; }
COLORREF CTextProgressCtrl::GetTextForeColour() const { return textForeColour; }
COLORREF CTextProgressCtrl::GetTextBkColour() const { return textBkColour; }

void CTextProgressCtrl::SetShowText(int show) {
  if (::IsWindow(m_hWnd) && show != showText) {
    Invalidate(TRUE);
  }
  showText = show;
}

void CTextProgressCtrl::SetRange(int lower, int upper) {
  rangeLower = lower;
  rangeUpper = upper;
}

double CTextProgressCtrl::barFraction() const {
  // In double precision throughout: the differences of 32-bit values need 33 bits.
  return (static_cast<double>(position) - rangeLower) / (static_cast<double>(rangeUpper) - rangeLower);
}

int CTextProgressCtrl::barWidthForRedraw(int width) const {
  // An empty or reversed range draws nothing; its width is taken as 0 rather than
  // the undefined quotient.
  if (rangeLower >= rangeUpper) {
    return 0;
  }
  return saturated(std::trunc(barFraction() * width));
}

int CTextProgressCtrl::SetPos(int newPosition) {
  if (!::IsWindow(m_hWnd)) {
    return -1;
  }
  const int old = position;
  position = newPosition;
  CRect client;
  GetClientRect(client);
  const int width = barWidthForRedraw(client.Width());
  if (width != lastBarWidth) {
    lastBarWidth = width;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
  return old;
}

int CTextProgressCtrl::StepIt() { return SetPos(saturated(static_cast<double>(position) + step)); }

int CTextProgressCtrl::OffsetPos(int amount) { return SetPos(saturated(static_cast<double>(position) + amount)); }

int CTextProgressCtrl::SetStep(int newStep) {
  const int old = step;
  step = newStep;
  return old;
}

BOOL CTextProgressCtrl::OnEraseBkgnd(CDC*) {
  // The paint covers every pixel.
  return TRUE;
}

void CTextProgressCtrl::OnSize(UINT, int, int) {
  Default();
  lastBarWidth = -1;
}

long CTextProgressCtrl::OnSetText(WPARAM, LPARAM lParam) {
  const long result = static_cast<long>(Default());
  const auto* newText = reinterpret_cast<const char*>(lParam);
  const bool differs = newText == nullptr
                           ? !text.IsEmpty()
                           : _mbscmp(reinterpret_cast<const unsigned char*>(newText),
                                     reinterpret_cast<const unsigned char*>(text.GetString())) != 0;
  if (differs) {
    text = newText;
    Invalidate(TRUE);
  }
  return result;
}

long CTextProgressCtrl::OnGetText(WPARAM size, LPARAM lParam) {
  auto* buffer = reinterpret_cast<char*>(lParam);
  if (size == 0 || buffer == nullptr) {
    return 0;
  }
  const std::size_t copied = std::min<std::size_t>(size - 1, static_cast<std::size_t>(text.GetLength()));
  std::memcpy(buffer, text.GetString(), copied);
  buffer[copied] = '\0';
  return static_cast<long>(copied);
}

void CTextProgressCtrl::OnPaint() {
  CPaintDC paintDC(this);
  if (rangeLower >= rangeUpper) {
    return;  // the paint cycle still ends, with nothing drawn
  }
  CRect client;
  GetClientRect(client);
  const double fraction = barFraction();
  CMemoryDC dc(&paintDC);

  // Outside the range the filled part stops at the control's edges.
  const double filledWidth = std::clamp(std::trunc(client.Width() * fraction), 0.0, static_cast<double>(client.Width()));
  CRect filled = client;
  filled.right = client.left + static_cast<int>(filledWidth);
  CRect empty = client;
  empty.left = filled.right;
  dc.FillSolidRect(filled, foreColour);
  dc.FillSolidRect(empty, bkColour);

  if (showText) {
    CString shown = text;
    if (shown.IsEmpty()) {
      shown.Format("%lld%%", static_cast<long long>(std::trunc(fraction * 100.0)));
    }
    dc.SetBkMode(TRANSPARENT);
    CRgn region;
    region.CreateRectRgnIndirect(deviceRect(dc, filled));
    dc.SelectClipRgn(&region);
    dc.SetTextColor(textBkColour);
    dc.DrawText(shown, client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    region.SetRectRgn(deviceRect(dc, empty));
    dc.SelectClipRgn(&region);
    dc.SetTextColor(textForeColour);
    dc.DrawText(shown, client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    region.DeleteObject();
  }
}

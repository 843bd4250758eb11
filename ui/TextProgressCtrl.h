#pragma once

// CTextProgressCtrl: a progress bar that paints itself, a filled part in one colour
// and the rest in another, with a text centred over both: the window text when the
// host has set one, else the percentage done. The text is drawn in a second pair of
// colours, swapped where the bar passes under it, so it stays readable.
//
// The control keeps its own range, position and step; the progress bar window below
// it is not told of them. It is attached to a progress bar window the host owns (by
// subclassing a dialog's control or by Create). SetPos, SetShowText and a new text
// repaint it; the colour setters and SetRange do not. Colours start as the system
// colours when the object is made; later changes of the system colours do not reach
// it. Painting goes through an off-screen bitmap of the repainted area.
//
// On the thread that owns the window; painting happens inside SetPos, StepIt and
// OffsetPos, and when the thread dispatches WM_PAINT.

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/controls/ProgressCtrl.h"
#include "platform/gdi/DC.h"
#include "platform/text/String.h"

class BRISVANE_API CTextProgressCtrl : public CProgressCtrl {
 public:
  CTextProgressCtrl();
  ~CTextProgressCtrl() override;

  void SetForeColour(COLORREF colour);
  void SetBkColour(COLORREF colour);
  void SetTextForeColour(COLORREF colour);
  void SetTextBkColour(COLORREF colour);
  [[nodiscard]] COLORREF GetForeColour() const;
  [[nodiscard]] COLORREF GetBkColour() const;
  [[nodiscard]] COLORREF GetTextForeColour() const;
  [[nodiscard]] COLORREF GetTextBkColour() const;

  // Repaints (with erase) when the window exists and the value changes.
  void SetShowText(int show);
  // Stores the bounds as they are, unchecked; no repaint.
  void SetRange(int lower, int upper);
  // The previous position, or -1 without a window (nothing changes then). Repaints
  // at once when the filled part's width changes by a pixel or more, only then.
  int SetPos(int position);
  // SetPos(position + step): past the upper bound the position simply grows.
  int StepIt();
  int OffsetPos(int amount);
  int SetStep(int step);

  const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
  static const MessageMap* GetThisMessageMap();

 protected:
  BOOL OnEraseBkgnd(CDC* dc);
  void OnPaint();
  void OnSize(UINT type, int width, int height);
  long OnSetText(WPARAM unused, LPARAM text);
  long OnGetText(WPARAM size, LPARAM buffer);

  int position;
  int step;
  int rangeUpper;
  int rangeLower;
  CString text;
  BOOL showText;
  int lastBarWidth;
  COLORREF foreColour;
  COLORREF bkColour;
  COLORREF textForeColour;
  COLORREF textBkColour;

 private:
  // How much of the range the position has done (outside 0 to 1 outside the range).
  [[nodiscard]] double barFraction() const;
  // The filled width SetPos compares, in a client area `width` pixels wide: not
  // clamped to the control, so that a position past the top still repaints.
  [[nodiscard]] int barWidthForRedraw(int width) const;
};

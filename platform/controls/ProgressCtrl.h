#pragma once

// CProgressCtrl: the class library's object over a progress bar window
// (ProgressBar.h), by creating one or by subclassing a dialog's control.
// On the thread that owns the window.

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/controls/ProgressBar.h"
#include "platform/window/Wnd.h"

class BRISVANE_API CProgressCtrl : public CWnd {
 public:
  CProgressCtrl() = default;
  ~CProgressCtrl() override = default;

  // A child of the parent with the control id, or a top-level bar without a parent.
  virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  void SetRange(short lower, short upper);
  void SetRange32(int lower, int upper);
  void GetRange(int& lower, int& upper) const;
  [[nodiscard]] int GetPos() const;
  int SetPos(int position);
  int OffsetPos(int amount);
  int SetStep(int step);
  int StepIt();
  COLORREF SetBarColor(COLORREF colour);
  COLORREF SetBkColor(COLORREF colour);

  const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
  static const MessageMap* GetThisMessageMap();
};

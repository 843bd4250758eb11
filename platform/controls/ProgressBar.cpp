#include "platform/controls/ProgressBar.h"

#include <algorithm>
#include <utility>

#include "platform/controls/ControlPaint.h"
#include "platform/controls/ControlState.h"
#include "platform/gdi/Colour.h"

namespace platform {

namespace {

struct ProgressState {
  int lower = 0;
  int upper = 100;
  int position = 0;
  int step = 10;
  COLORREF bar = CLR_DEFAULT;
  COLORREF background = CLR_DEFAULT;
};

COLORREF colourOr(COLORREF set, int systemColour) { return set == CLR_DEFAULT ? GetSysColor(systemColour) : set; }

void paintBar(const ProgressState& state, HDC hdc, const RECT& client) {
  fillRect(hdc, client, colourOr(state.background, COLOR_BTNFACE));
  frameRect(hdc, client, GetSysColor(COLOR_BTNSHADOW));
  if (state.upper <= state.lower) {
    return;
  }
  const RECT inside{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
  // In 64 bits: the span of a 32-bit range does not fit in 32.
  const long long done = static_cast<long long>(state.position) - state.lower;
  const long long span = static_cast<long long>(state.upper) - state.lower;
  const long long width = std::max<long long>(0, inside.right - inside.left);
  RECT filled = inside;
  filled.right = inside.left + static_cast<LONG>(done * width / span);
  fillRect(hdc, filled, colourOr(state.bar, COLOR_HIGHLIGHT));
}

LRESULT setRange(HWND hwnd, ProgressState& state, int lower, int upper) {
  const LRESULT previous = static_cast<LRESULT>(MAKELONG(static_cast<WORD>(state.lower), static_cast<WORD>(state.upper)));
  state.lower = lower;
  state.upper = upper;
  if (lower < upper) {
    state.position = std::clamp(state.position, lower, upper);
  }
  repaintControl(hwnd);
  return previous;
}

LRESULT setPosition(HWND hwnd, ProgressState& state, long long position) {
  const int previous = state.position;
  state.position = state.lower < state.upper
                       ? static_cast<int>(std::clamp<long long>(position, state.lower, state.upper))
                       : state.lower;
  if (state.position != previous) {
    repaintControl(hwnd);
  }
  return previous;
}

LRESULT stepIt(HWND hwnd, ProgressState& state) {
  long long next = static_cast<long long>(state.position) + state.step;
  if (next > state.upper) {
    next = state.lower + (next - state.upper);
  }
  return setPosition(hwnd, state, next);
}

LRESULT getRange(const ProgressState& state, WPARAM wantLow, LPARAM lParam) {
  if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) {
    range->iLow = state.lower;
    range->iHigh = state.upper;
  }
  return wantLow ? state.lower : state.upper;
}

}  // namespace

LRESULT progressBarProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto state = controlStateOf<ProgressState>(hwnd);
  if (!state) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  switch (message) {
    case PBM_SETRANGE:
      return setRange(hwnd, *state, static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                      static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam))));
    case PBM_SETRANGE32:
      return setRange(hwnd, *state, static_cast<int>(wParam), static_cast<int>(lParam));
    case PBM_GETRANGE:
      return getRange(*state, wParam, lParam);
    case PBM_SETPOS:
      return setPosition(hwnd, *state, static_cast<int>(wParam));
    case PBM_DELTAPOS:
      return setPosition(hwnd, *state, static_cast<long long>(state->position) + static_cast<int>(wParam));
    case PBM_GETPOS:
      return state->position;
    case PBM_SETSTEP:
      return std::exchange(state->step, static_cast<int>(wParam));
    case PBM_STEPIT:
      return stepIt(hwnd, *state);
    case PBM_SETBARCOLOR:
      repaintControl(hwnd);
      return static_cast<LRESULT>(std::exchange(state->bar, static_cast<COLORREF>(lParam)));
    case PBM_SETBKCOLOR:
      repaintControl(hwnd);
      return static_cast<LRESULT>(std::exchange(state->background, static_cast<COLORREF>(lParam)));
    case WM_ERASEBKGND:
      return eraseHandledByPaint;
    case WM_PAINT:
      paintControl(hwnd, [&](HDC hdc, const RECT& client) { paintBar(*state, hdc, client); });
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace platform

#include "platform/controls/Edit.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/controls/ControlPaint.h"
#include "platform/controls/ControlState.h"
#include "platform/controls/Notify.h"
#include "platform/gdi/Colour.h"
#include "platform/text/CodePage.h"

namespace platform {

namespace {

constexpr std::size_t kDefaultLimit = 32767;
constexpr std::size_t kLargestLimit = 0x7FFFFFFE;

struct EditState {
  std::size_t selStart = 0;
  std::size_t selEnd = 0;
  std::size_t limit = kDefaultLimit;
};

// The start of the character that holds byte pos (pos itself when it starts one).
std::size_t characterStart(std::string_view text, std::size_t pos) {
  // Scans from the start because in a multi-byte code page a byte alone does not tell whether it
  // begins a character. With a two-byte character at bytes 1 and 2, pos 2 gives 1; a pos at or
  // past the end gives the text's size. The step of at least 1 guarantees progress.
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t next = start + std::max<std::size_t>(1, charLengthAt(text, start));
    if (next > pos) {
      return start;
    }
    start = next;
  }
  return text.size();
}

// The longest head of text that fits in room bytes without splitting a character.
std::string_view fittingHead(std::string_view text, std::size_t room) {
  if (text.size() <= room) {
    return text;
  }
  // The first byte that does not fit is at index room, so the cut goes where its character starts:
  // for one single-byte character followed by a two-byte one, room 2 keeps 1 byte.
  return text.substr(0, characterStart(text, room));
}

void clampSelection(EditState& state, std::string_view text) {
  // The end is settled first because the start is then limited by it, which keeps selStart <=
  // selEnd.
  state.selEnd = characterStart(text, std::min(state.selEnd, text.size()));
  state.selStart = characterStart(text, std::min(state.selStart, state.selEnd));
}

void storeText(HWND hwnd, const std::string& text) {
  DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  repaintControl(hwnd);
}

// A framed white field with the text from the left, the selection highlighted.
void paintEdit(HWND hwnd, const EditState& state, HDC hdc, const RECT& client) {
  fillRect(hdc, client, GetSysColor(COLOR_WINDOW));
  frameRect(hdc, client, GetSysColor(COLOR_BTNSHADOW));
  const std::string text = storedWindowText(hwnd);
  RECT inside{client.left + 2, client.top + 1, client.right - 2, client.bottom - 1};
  const auto start = std::min(state.selStart, text.size());
  const auto end = std::min(state.selEnd, text.size());
  drawText(hdc, text, inside, DT_LEFT | DT_VCENTER | DT_SINGLELINE, GetSysColor(COLOR_WINDOWTEXT));
  if (start < end) {
    SIZE before{};
    SIZE selected{};
    GetTextExtentPoint32A(hdc, text.data(), static_cast<int>(start), &before);
    GetTextExtentPoint32A(hdc, text.data() + start, static_cast<int>(end - start), &selected);
    RECT mark{inside.left + before.cx, inside.top, inside.left + before.cx + selected.cx, inside.bottom};
    mark.right = std::min(mark.right, inside.right);
    fillRect(hdc, mark, GetSysColor(COLOR_HIGHLIGHT));
    drawText(hdc, std::string_view(text).substr(start, end - start), mark, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
             GetSysColor(COLOR_HIGHLIGHTTEXT));
  }
}

// Replaces the selection with what fits of insert; the caret follows it.
void replaceSelection(HWND hwnd, EditState& state, std::string_view insert) {
  std::string text = storedWindowText(hwnd);
  clampSelection(state, text);
  // The selected bytes make room for the new ones: 10 bytes with 4 selected and a limit of 8 keep
  // 6 and leave room for 2. WM_SETTEXT is not held to the limit, so kept may exceed it; room is
  // then 0 instead of wrapping around.
  const std::size_t kept = text.size() - (state.selEnd - state.selStart);
  const std::size_t room = kept < state.limit ? state.limit - kept : 0;
  const std::string_view fitting = fittingHead(insert, room);
  const bool changed = state.selEnd != state.selStart || !fitting.empty();
  text.replace(state.selStart, state.selEnd - state.selStart, fitting);
  // Set before the notifications, so a parent handler that asks for the selection or changes it
  // works from the new caret.
  state.selStart = state.selEnd = state.selStart + fitting.size();
  if (changed) {
    storeText(hwnd, text);
    sendCommandToParent(hwnd, EN_CHANGE);
  }
  if (fitting.size() < insert.size()) {
    sendCommandToParent(hwnd, EN_MAXTEXT);
  }
}

void backspace(HWND hwnd, EditState& state) {
  const std::string text = storedWindowText(hwnd);
  clampSelection(state, text);
  if (state.selStart == state.selEnd && state.selStart > 0) {
    // With nothing selected, the character before the caret becomes the selection to remove. At
    // the start of the text the selection stays empty, and replaceSelection then sends nothing.
    state.selStart = characterStart(text, state.selStart - 1);
  }
  replaceSelection(hwnd, state, {});
}

void setSelection(HWND hwnd, EditState& state, WPARAM wParam, LPARAM lParam) {
  const std::string text = storedWindowText(hwnd);
  // Narrowing to int first makes -1 negative however it was widened in wParam or lParam.
  const auto start = static_cast<long long>(static_cast<int>(wParam));
  const auto end = static_cast<long long>(static_cast<int>(lParam));
  if (start < 0) {
    state.selStart = state.selEnd;  // deselect, the caret stays
  } else {
    const std::size_t a = static_cast<std::size_t>(start);
    // Over 5 bytes, (0, -1) selects 0 to 5, and (4, 1) is stored as 1 to 4.
    const std::size_t b = end < 0 ? text.size() : static_cast<std::size_t>(end);
    state.selStart = std::min(a, b);
    state.selEnd = std::max(a, b);
  }
  clampSelection(state, text);
}

LRESULT getSelection(const EditState& state, WPARAM wParam, LPARAM lParam) {
  // Either pointer may be null, and the positions are then available only from the return value.
  if (auto* start = reinterpret_cast<DWORD*>(wParam)) {
    *start = static_cast<DWORD>(state.selStart);
  }
  if (auto* end = reinterpret_cast<DWORD*>(lParam)) {
    *end = static_cast<DWORD>(state.selEnd);
  }
  // Each half of the packed result holds 16 bits, so a position of 70000 is returned there as
  // 65535 while the DWORD outputs give it in full.
  const auto word = [](std::size_t v) { return static_cast<WORD>(std::min<std::size_t>(v, 0xFFFF)); };
  return static_cast<LRESULT>(MAKELONG(word(state.selStart), word(state.selEnd)));
}

}  // namespace

LRESULT editProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto state = controlStateOf<EditState>(hwnd);
  if (!state) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  switch (message) {
    case WM_SETTEXT:
      DefWindowProcA(hwnd, message, wParam, lParam);
      repaintControl(hwnd);
      state->selStart = state->selEnd = 0;
      sendCommandToParent(hwnd, EN_CHANGE);
      return TRUE;
    case WM_CHAR:
      if (wParam == VK_BACK) {
        backspace(hwnd, *state);
      } else if (wParam >= 0x20 && wParam <= 0xFF) {
        const char ch = static_cast<char>(static_cast<unsigned char>(wParam));
        replaceSelection(hwnd, *state, std::string_view(&ch, 1));
      }
      return 0;
    case EM_REPLACESEL:
      replaceSelection(hwnd, *state, lParam ? reinterpret_cast<const char*>(lParam) : "");
      return 0;
    case EM_SETSEL:
      setSelection(hwnd, *state, wParam, lParam);
      repaintControl(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return eraseHandledByPaint;
    case WM_PAINT:
      paintControl(hwnd, [&](HDC hdc, const RECT& client) { paintEdit(hwnd, *state, hdc, client); });
      return 0;
    case EM_GETSEL:
      return getSelection(*state, wParam, lParam);
    case EM_SETLIMITTEXT:
      state->limit = wParam == 0 ? kLargestLimit : std::min<std::size_t>(wParam, kLargestLimit);
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(state->limit);
    case WM_SETFOCUS:
      sendCommandToParent(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      sendCommandToParent(hwnd, EN_KILLFOCUS);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace platform

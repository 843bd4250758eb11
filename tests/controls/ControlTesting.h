#pragma once

// A parent window for control tests: it records every WM_COMMAND its children send
// and can run a function on each one.

#include <functional>
#include <vector>

#include "platform/controls/ControlClasses.h"
#include "platform/window/Wnd.h"

namespace testsupport {

struct Command {
  WORD id;
  WORD code;
  HWND from;
  bool operator==(const Command&) const = default;
};

class ParentWnd : public CWnd {
 public:
  std::vector<Command> commands;
  std::function<void(const Command&)> onCommand;

  ParentWnd() {
    platform::registerControlClasses();
    CreateEx(0, AfxRegisterWndClass(0), "parent", WS_OVERLAPPED | WS_VISIBLE, 10, 20, 400, 300, nullptr, nullptr);
  }

  // A child control of the parent, placed at (x, y) in its client area.
  HWND addChild(const char* className, const char* text, int id, DWORD style = WS_VISIBLE, int x = 5, int y = 5) {
    HWND child = CreateWindowExA(0, className, text, WS_CHILD | style, x, y, 100, 20, m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    return child;
  }

  [[nodiscard]] std::vector<Command> commandsWithCode(WORD code) const {
    std::vector<Command> found;
    for (const auto& c : commands) {
      if (c.code == code) found.push_back(c);
    }
    return found;
  }

  LRESULT OnCommandMessage(WPARAM wParam, LPARAM lParam) {
    const Command command{LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)};
    commands.push_back(command);
    if (onCommand) onCommand(command);
    return 0;
  }
  const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
  static const MessageMap* GetThisMessageMap() {
    static constexpr MessageMapEntry entries[] = {
        msgmap::onMessage<&ParentWnd::OnCommandMessage>(WM_COMMAND),
    };
    static const MessageMap map{&CWnd::GetThisMessageMap, entries};
    return &map;
  }
};

}  // namespace testsupport

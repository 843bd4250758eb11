#pragma once

// Message maps: a static table of typed entries per class, chained to the base
// class's table and searched in order (the derived class's entries first).
//
//   const MessageMap* CMyWnd::GetThisMessageMap() {
//     static constexpr MessageMapEntry entries[] = {
//         msgmap::onMessage<&CMyWnd::OnReceive>(WM_USER + 101),
//         msgmap::onCommand<&CMyWnd::OnOK>(BN_CLICKED, IDOK),
//         msgmap::onTimer<&CMyWnd::OnTimer>(),
//         msgmap::onRange<&CMyWnd::OnState>(WM_USER + 305, WM_USER + 318),
//     };
//     static const MessageMap map{&CWnd::GetThisMessageMap, entries};
//     return &map;
//   }
//
// A handler taking (WPARAM-like, LPARAM-like) gets the two parameters converted to its
// own parameter types; one returning void answers 0. A range entry's handler takes
// the message first, then as many of the two parameters as it wants.

#include <cstddef>
#include <span>
#include <tuple>
#include <type_traits>

#include "platform/WinTypes.h"
#include "platform/window/Messages.h"

class CWnd;

struct MessageMapEntry {
  UINT message;
  UINT lastMessage;  // the last of a range of messages; else the message itself
  UINT code;         // WM_COMMAND: the notification code
  UINT id;           // WM_COMMAND: the control id
  bool anyCode;      // a plain message entry: code and id are not compared
  LRESULT (*invoke)(CWnd& target, UINT message, WPARAM wParam, LPARAM lParam);

  // A plain entry takes its message, or any message of its range.
  [[nodiscard]] constexpr bool takes(UINT received) const noexcept {
    return anyCode && received >= message && received <= lastMessage;
  }
};

struct MessageMap {
  const MessageMap* (*base)();  // null at the root
  std::span<const MessageMapEntry> entries;
};

namespace msgmap {

template <typename T>
struct MemberTraits;
template <typename R, typename C, typename... A>
struct MemberTraits<R (C::*)(A...)> {
  using Class = C;
  using Result = R;
  static constexpr std::size_t arity = sizeof...(A);
};

template <typename T, typename V>
constexpr T convertParam(V value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(value);
  } else {
    return static_cast<T>(value);
  }
}

template <auto Member, typename R, typename C, typename... A>
LRESULT callMember(CWnd& target, WPARAM wParam, LPARAM lParam, R (C::*)(A...)) {
  auto& self = static_cast<C&>(target);
  if constexpr (sizeof...(A) == 0) {
    (void)wParam;
    (void)lParam;
    if constexpr (std::is_void_v<R>) {
      (self.*Member)();
      return 0;
    } else {
      return static_cast<LRESULT>((self.*Member)());
    }
  } else if constexpr (sizeof...(A) == 1) {
    (void)lParam;
    using A0 = std::tuple_element_t<0, std::tuple<A...>>;
    if constexpr (std::is_void_v<R>) {
      (self.*Member)(convertParam<A0>(wParam));
      return 0;
    } else {
      return static_cast<LRESULT>((self.*Member)(convertParam<A0>(wParam)));
    }
  } else {
    static_assert(sizeof...(A) == 2, "a message handler takes at most the two message parameters");
    using A0 = std::tuple_element_t<0, std::tuple<A...>>;
    using A1 = std::tuple_element_t<1, std::tuple<A...>>;
    if constexpr (std::is_void_v<R>) {
      (self.*Member)(convertParam<A0>(wParam), convertParam<A1>(lParam));
      return 0;
    } else {
      return static_cast<LRESULT>((self.*Member)(convertParam<A0>(wParam), convertParam<A1>(lParam)));
    }
  }
}

template <auto Member>
LRESULT invoke(CWnd& target, UINT, WPARAM wParam, LPARAM lParam) {
  return callMember<Member>(target, wParam, lParam, Member);
}

template <auto Member, typename R, typename C, typename M, typename... A>
LRESULT callRangeMember(CWnd& target, UINT message, WPARAM wParam, LPARAM lParam, R (C::*)(M, A...)) {
  auto& self = static_cast<C&>(target);
  auto call = [&] {
    if constexpr (sizeof...(A) == 0) {
      return (self.*Member)(static_cast<M>(message));
    } else if constexpr (sizeof...(A) == 1) {
      return (self.*Member)(static_cast<M>(message), convertParam<std::tuple_element_t<0, std::tuple<A...>>>(wParam));
    } else {
      static_assert(sizeof...(A) == 2, "a range handler takes the message and at most the two message parameters");
      return (self.*Member)(static_cast<M>(message), convertParam<std::tuple_element_t<0, std::tuple<A...>>>(wParam),
                            convertParam<std::tuple_element_t<1, std::tuple<A...>>>(lParam));
    }
  };
  if constexpr (std::is_void_v<R>) {
    call();
    return 0;
  } else {
    return static_cast<LRESULT>(call());
  }
}

template <auto Member>
LRESULT invokeRange(CWnd& target, UINT message, WPARAM wParam, LPARAM lParam) {
  return callRangeMember<Member>(target, message, wParam, lParam, Member);
}

// Any message, parameters passed on.
template <auto Member>
constexpr MessageMapEntry onMessage(UINT message) {
  return {message, message, 0, 0, true, &invoke<Member>};
}

// Every message from first to last: the handler takes the message, then the parameters.
template <auto Member>
constexpr MessageMapEntry onRange(UINT first, UINT last) {
  return {first, last, 0, 0, true, &invokeRange<Member>};
}

// WM_COMMAND with a notification code from a control id; the handler takes nothing.
template <auto Member>
constexpr MessageMapEntry onCommand(UINT code, UINT id) {
  return {WM_COMMAND, WM_COMMAND, code, id, false, &invoke<Member>};
}

// WM_TIMER: the handler takes the timer id.
template <auto Member>
constexpr MessageMapEntry onTimer() {
  return {WM_TIMER, WM_TIMER, 0, 0, true, &invoke<Member>};
}

// WM_PAINT: the handler takes nothing.
template <auto Member>
constexpr MessageMapEntry onPaint() {
  return {WM_PAINT, WM_PAINT, 0, 0, true, &invoke<Member>};
}

template <auto Member>
LRESULT invokeSize(CWnd& target, UINT, WPARAM wParam, LPARAM lParam) {
  using C = typename MemberTraits<decltype(Member)>::Class;
  (static_cast<C&>(target).*Member)(static_cast<UINT>(wParam), static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                                    static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam))));
  return 0;
}

// WM_SIZE: the handler takes (type, width, height).
template <auto Member>
constexpr MessageMapEntry onSize() {
  return {WM_SIZE, WM_SIZE, 0, 0, true, &invokeSize<Member>};
}

}  // namespace msgmap

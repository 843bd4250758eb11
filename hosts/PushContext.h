#pragma once

// One push's state, handed to everything that works for it: what was asked, where
// its words go, who answers its questions, its time-out and the stop request. A
// push to one site has one; each site of a fleet push has its own, on its thread.

#include <chrono>
#include <memory>

#include "hosts/PushOptions.h"
#include "hosts/PushOutput.h"
#include "module/Brisvane.h"

namespace hosts {

class ConsoleOperator;
class PushOperators;
class StopSignals;

// The push's time-out, as a timer of the console's window: it runs inside the
// blocking calls too (the connect, a send), and breaks off the one under way in the
// session it watches.
class PushTimer {
 public:
  static constexpr UINT_PTR kTimerId = 2;

  explicit PushTimer(int seconds) : seconds_(seconds) {}
  PushTimer(const PushTimer&) = delete;
  PushTimer& operator=(const PushTimer&) = delete;
  ~PushTimer() { stop(); }

  void start(HWND window, CUpdateTransacation& session);
  // The window's timer has come.
  void fire();
  void stop();

  [[nodiscard]] bool expired() const { return expired_; }
  [[nodiscard]] std::chrono::steady_clock::time_point deadline() const { return deadline_; }

 private:
  int seconds_;
  HWND window_ = nullptr;
  CUpdateTransacation* session_ = nullptr;
  bool expired_ = false;
  std::chrono::steady_clock::time_point deadline_{};
};

struct PushContext {
  PushContext(const PushOptions& options, PushOutput& output, ConsoleOperator& person, PushOperators& operators,
              const StopSignals& signals)
      : options(options),
        output(output),
        person(person),
        operators(operators),
        signals(signals),
        timer(options.timeoutSeconds) {}

  const PushOptions& options;  // options.site: the site pushed to
  PushOutput& output;
  ConsoleOperator& person;    // answers this push's version questions
  PushOperators& operators;   // the process's operator, which puts them to person
  const StopSignals& signals;
  PushTimer timer;
  std::shared_ptr<brisvane::SendPacer> pacer;  // the push's bandwidth caps; null: none
};

}  // namespace hosts

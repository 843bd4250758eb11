#pragma once

// Who answers a push's questions (the version check's, and the folder dialog of
// --choose): --yes or --no, else the person at the terminal, else nobody (the
// cautious answers). The library asks the process's one operator; PushOperators
// puts each question to the operator of the push whose window asks it.

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "hosts/PushOptions.h"
#include "platform/controls/Operator.h"
#include "platform/controls/TerminalOperator.h"

namespace hosts {

// Puts both versions into each version question, and remembers whether the
// operator declined one, which tells a declined update from a site without a
// usable version. One a push.
class ConsoleOperator : public platform::Operator {
 public:
  explicit ConsoleOperator(std::shared_ptr<platform::Operator> inner) : inner_(std::move(inner)) {}
  int answerBox(const platform::MessageBoxRequest& box) override;
  bool actOnDialog(HWND dialog) override { return inner_->actOnDialog(dialog); }

  std::function<std::string()> versions;
  bool declined = false;

 private:
  std::shared_ptr<platform::Operator> inner_;
};

// The process's operator while the console pushes: a box whose owner is a push's
// window goes to that push's operator, every other box and every dialog to the
// console's own. One box at a time: the sites of a fleet push ask in turn.
class PushOperators : public platform::Operator {
 public:
  explicit PushOperators(std::shared_ptr<platform::Operator> console) : console_(std::move(console)) {}
  int answerBox(const platform::MessageBoxRequest& box) override;
  bool actOnDialog(HWND dialog) override;

  // While it lives, the boxes of window go to person.
  class Seat {
   public:
    Seat(PushOperators& operators, HWND window, platform::Operator& person);
    Seat(const Seat&) = delete;
    Seat& operator=(const Seat&) = delete;
    ~Seat();

   private:
    PushOperators& operators_;
    HWND window_;
  };

 private:
  platform::Operator& operatorOf(HWND owner);

  std::shared_ptr<platform::Operator> console_;
  std::recursive_mutex answering_;  // a box asked inside another's wait, on its thread, is answered
  std::mutex seatsLock_;
  std::map<HWND, platform::Operator*> seats_;
};

// Makes the operators that answer for the console, from its options.
class Answerers {
 public:
  explicit Answerers(const PushOptions& options);
  // The console's own, which tells its fixed answers on text: for a push to one
  // site, and for the package check of a fleet push.
  [[nodiscard]] std::shared_ptr<platform::Operator> console(std::FILE* text) const;
  // One site's of a fleet push, whose lines go to text under prefix: what it tells
  // is put there, and the questions put to the person name the site on every line.
  [[nodiscard]] std::shared_ptr<platform::Operator> site(std::FILE* text, const std::string& prefix) const;

 private:
  bool yes_;
  bool no_;
  bool choose_;
  bool terminal_;
  std::shared_ptr<platform::TerminalOperator> reader_;  // a folder dialog always reads standard input
};

}  // namespace hosts

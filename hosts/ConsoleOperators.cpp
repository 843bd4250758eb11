#include "hosts/ConsoleOperators.h"

#include <unistd.h>

#include "hosts/PushReport.h"
#include "module/Brisvane.h"
#include "platform/controls/DefaultOperator.h"
#include "platform/controls/MessageBox.h"

namespace hosts {

namespace {

// Answers the version questions with --yes or --no, and tells on text what it
// answered. The folder dialog of --choose still needs a folder: it goes to the
// operator that reads standard input.
class FixedAnswer : public platform::Operator {
 public:
  FixedAnswer(bool yes, std::shared_ptr<platform::Operator> dialogs, std::FILE* text)
      : yes_(yes), dialogs_(std::move(dialogs)), text_(text) {}
  int answerBox(const platform::MessageBoxRequest& box) override {
    const bool question = platform::boxHasAnswer(box.style, IDYES);
    std::fprintf(text_, "console: question: %s -> %s\n", oneLine(box.text).c_str(),
                 question ? (yes_ ? "yes" : "no") : "ok");
    std::fflush(text_);
    if (!question) {
      return IDOK;
    }
    return yes_ ? IDYES : IDNO;
  }
  bool actOnDialog(HWND dialog) override { return dialogs_->actOnDialog(dialog); }

 private:
  bool yes_;
  std::shared_ptr<platform::Operator> dialogs_;
  std::FILE* text_;
};

// A site's question put to the person at the terminal, the site's name before each
// of its lines: the person answers for that site.
class SiteQuestion : public platform::Operator {
 public:
  SiteQuestion(std::string prefix, std::shared_ptr<platform::Operator> person)
      : prefix_(std::move(prefix)), person_(std::move(person)) {}
  int answerBox(const platform::MessageBoxRequest& box) override {
    platform::MessageBoxRequest named = box;
    named.caption = prefix_ + box.caption;
    named.text = prefix_;
    for (const char ch : box.text) {
      named.text += ch;
      if (ch == '\n') named.text += prefix_;
    }
    return person_->answerBox(named);
  }
  bool actOnDialog(HWND dialog) override { return person_->actOnDialog(dialog); }

 private:
  std::string prefix_;
  std::shared_ptr<platform::Operator> person_;
};

}  // namespace

int ConsoleOperator::answerBox(const platform::MessageBoxRequest& box) {
  platform::MessageBoxRequest shown = box;
  if (versions && platform::boxHasAnswer(box.style, IDYES)) {
    shown.text += "\n" + versions();
  }
  const int answer = inner_->answerBox(shown);
  if (answer == IDNO) {
    declined = true;
  }
  return answer;
}

int PushOperators::answerBox(const platform::MessageBoxRequest& box) {
  const std::lock_guard one(answering_);
  return operatorOf(box.owner).answerBox(box);
}

bool PushOperators::actOnDialog(HWND dialog) {
  const std::lock_guard one(answering_);
  return console_->actOnDialog(dialog);
}

platform::Operator& PushOperators::operatorOf(HWND owner) {
  const std::lock_guard lock(seatsLock_);
  const auto seat = owner != nullptr ? seats_.find(owner) : seats_.end();
  return seat != seats_.end() ? *seat->second : *console_;
}

PushOperators::Seat::Seat(PushOperators& operators, HWND window, platform::Operator& person)
    : operators_(operators), window_(window) {
  const std::lock_guard lock(operators_.seatsLock_);
  operators_.seats_[window_] = &person;
}

PushOperators::Seat::~Seat() {
  const std::lock_guard lock(operators_.seatsLock_);
  operators_.seats_.erase(window_);
}

Answerers::Answerers(const PushOptions& options)
    : yes_(options.yes),
      no_(options.no),
      choose_(options.choose),
      terminal_(::isatty(STDIN_FILENO) != 0),
      reader_(std::make_shared<platform::TerminalOperator>(STDIN_FILENO, STDOUT_FILENO)) {}

std::shared_ptr<platform::Operator> Answerers::console(std::FILE* text) const {
  if (yes_ || no_) {
    return std::make_shared<FixedAnswer>(yes_, reader_, text);
  }
  if (terminal_) {
    return reader_;
  }
  if (choose_) {
    return std::make_shared<FixedAnswer>(false, reader_, text);
  }
  return std::make_shared<platform::DefaultOperator>();
}

std::shared_ptr<platform::Operator> Answerers::site(std::FILE* text, const std::string& prefix) const {
  if (terminal_ && !yes_ && !no_) {
    return std::make_shared<SiteQuestion>(prefix, reader_);
  }
  // Nobody at the terminal: the cautious answers, told on the site's lines (the
  // default operator's would go to standard error without its name).
  return std::make_shared<FixedAnswer>(yes_, reader_, text);
}

}  // namespace hosts

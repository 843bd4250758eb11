/*
 * Keeps one process-wide operator behind a mutex and hands it out as a shared pointer, so a
 * caller's copy stays alive even if another thread replaces the operator meanwhile.
 */
#include "platform/controls/Operator.h"

#include <mutex>
#include <utility>

#include "platform/controls/DefaultOperator.h"

namespace platform {

namespace {

std::mutex& operatorMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<Operator>& chosenOperator() {
  static std::shared_ptr<Operator> chosen;
  return chosen;
}

}  // namespace

void setOperator(std::shared_ptr<Operator> person) {
  std::lock_guard lock(operatorMutex());
  chosenOperator() = std::move(person);
}

std::shared_ptr<Operator> currentOperator() {
  {
    std::lock_guard lock(operatorMutex());
    if (chosenOperator()) {
      return chosenOperator();
    }
  }
  // Built on the first call that finds nothing chosen; the language runs this initialization once
  // even when threads race.
  static const auto fallback = std::make_shared<DefaultOperator>();
  return fallback;
}

}  // namespace platform

#pragma once

// Puts a fresh scripted operator in charge of the process's boxes and dialogs for
// one scope, and the default operator back after it.

#include <memory>

#include "platform/controls/Operator.h"
#include "platform/controls/ScriptedOperator.h"

namespace testsupport {

class ScriptedOperatorScope {
 public:
  ScriptedOperatorScope() : operator_(std::make_shared<platform::ScriptedOperator>()) { platform::setOperator(operator_); }
  ScriptedOperatorScope(const ScriptedOperatorScope&) = delete;
  ScriptedOperatorScope& operator=(const ScriptedOperatorScope&) = delete;
  ~ScriptedOperatorScope() { platform::setOperator(nullptr); }

  platform::ScriptedOperator* operator->() const { return operator_.get(); }
  platform::ScriptedOperator& operator*() const { return *operator_; }

 private:
  std::shared_ptr<platform::ScriptedOperator> operator_;
};

}  // namespace testsupport

#pragma once

// Names the instances of a parameterised test after their rows: a row type with a
// `name` member gives "Table/Test/<name>" instead of a number.

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return std::string(row.param.name);
  }
};

}  // namespace testsupport

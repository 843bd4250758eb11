#pragma once

// Rows of a parameterised test by their `name` member: RowName names the instances
// "Table/Test/<name>" instead of a number, and PrintTo shows a row as its name in
// test lists and failure reports instead of as raw bytes. GoogleTest finds PrintTo
// only in the row's own namespace, so a test file brings it there with
// `using testsupport::PrintTo;`.

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>
#include <string_view>

namespace testsupport {

template <typename Row>
concept NamedRow = requires(const Row& row) {
  { row.name } -> std::convertible_to<std::string_view>;
};

struct RowName {
  template <NamedRow Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return std::string(row.param.name);
  }
};

template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* out) {
  *out << std::string_view(row.name);
}

}  // namespace testsupport

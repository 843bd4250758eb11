// Every kept input of every fuzz target (its seed corpus and the findings kept as
// regression cases) replayed through the target's own property check.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/checks/FuzzChecks.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

using testsupport::PrintTo;

namespace fs = std::filesystem;

struct TargetRow {
  const char* name;
  std::string (*check)(std::string_view);
};

std::vector<fs::path> keptInputs(const std::string& target) {
  std::vector<fs::path> inputs;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path folder = fs::path(BRISVANE_SOURCE_DIR) / "fuzz" / kind / target;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.is_regular_file() && entry.path().filename() != ".keep") inputs.push_back(entry.path());
    }
  }
  return inputs;
}

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class KeptFuzzInputs : public MachineRootTest, public ::testing::WithParamInterface<TargetRow> {};

TEST_P(KeptFuzzInputs, HoldEveryPropertyOfTheirTarget) {
  const auto inputs = keptInputs(GetParam().name);
  ASSERT_FALSE(inputs.empty()) << "no seed corpus for " << GetParam().name;
  for (const auto& input : inputs) {
    EXPECT_EQ(GetParam().check(contentOf(input)), "") << input;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, KeptFuzzInputs,
                         ::testing::Values(TargetRow{"property_list", fuzzchecks::checkPropertyList},
                                           TargetRow{"version_text", fuzzchecks::checkVersionText},
                                           TargetRow{"version_file", fuzzchecks::checkVersionFile},
                                           TargetRow{"folder_path", fuzzchecks::checkFolderPath},
                                           TargetRow{"delta_input", fuzzchecks::checkDeltaInput},
                                           TargetRow{"packet_stream", fuzzchecks::checkPacketStream},
                                           TargetRow{"console_states", fuzzchecks::checkConsoleStates},
                                           TargetRow{"reg_command", fuzzchecks::checkRegCommand}),
                         RowName());

}  // namespace
}  // namespace testsupport

#pragma once

// Pixel checks for drawing tests. A check that fails writes the picture it got (and
// the one it expected) as PNG files and names them in the failure, so that a person
// can look at what went wrong. They go to $BRISVANE_TEST_PICTURES, else to
// $TMPDIR/brisvane-test-pictures.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/Surface.h"

namespace testsupport {

[[nodiscard]] std::string failedPicturePath(const std::string& name);

// The same size and every pixel equal.
[[nodiscard]] ::testing::AssertionResult samePicture(const platform::Surface& got,
                                                     const platform::Surface& expected, const std::string& name);

// A picture drawn as rows of characters, each standing for the colour `colours` gives it.
[[nodiscard]] platform::Surface pictureFromRows(const std::vector<std::string>& rows,
                                                const std::map<char, COLORREF>& colours);

// Reads a PNG file with libpng itself, as 8-bit RGB; nullopt when it cannot.
[[nodiscard]] std::optional<platform::Surface> readPngFile(const std::string& path);

}  // namespace testsupport

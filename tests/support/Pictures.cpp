/*
 * Compares drawn pictures and builds the expected ones, either from rows of characters or from a
 * PNG file. samePicture() counts the differing pixels and, on a mismatch, saves both pictures
 * through failedPicturePath(), which makes the folder and a usable file name. The readers return
 * pictures of the same Surface type, so their results can be passed straight to the comparison.
 */
#include "tests/support/Pictures.h"

#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/gdi/Colour.h"
#include "platform/gdi/Png.h"

namespace testsupport {

namespace {

std::string pictureFolder() {
  if (const char* set = std::getenv("BRISVANE_TEST_PICTURES"); set != nullptr && *set != '\0') {
    return set;
  }
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/brisvane-test-pictures";
}

// A slash would name a subfolder that nobody makes: "Table/Draw a-got" becomes "Table_Draw_a-got".
std::string safeName(std::string name) {
  for (auto& c : name) {
    if (c == '/' || c == ' ') {
      c = '_';
    }
  }
  return name;
}

}  // namespace

std::string failedPicturePath(const std::string& name) {
  const std::string folder = pictureFolder();
  ::mkdir(folder.c_str(), 0755);
  return folder + "/" + safeName(name) + ".png";
}

::testing::AssertionResult samePicture(const platform::Surface& got, const platform::Surface& expected,
                                       const std::string& name) {
  if (got == expected) {
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure();
  if (got.width() != expected.width() || got.height() != expected.height()) {
    failure << name << ": the picture is " << got.width() << "x" << got.height() << ", expected "
            << expected.width() << "x" << expected.height();
  } else {
    // Equal sizes are established here, so one pair of loops can index both pictures.
    int differing = 0;
    int firstX = -1;
    int firstY = -1;
    for (int y = 0; y < got.height(); ++y) {
      for (int x = 0; x < got.width(); ++x) {
        if (got.at(x, y) != expected.at(x, y)) {
          // The scan goes row by row, so the first difference is the topmost one, and the leftmost
          // within its row.
          if (differing++ == 0) {
            firstX = x;
            firstY = y;
          }
        }
      }
    }
    char first[96];
    std::snprintf(first, sizeof first, "first at (%d, %d): 0x%06X, expected 0x%06X", firstX, firstY,
                  static_cast<unsigned>(got.at(firstX, firstY)), static_cast<unsigned>(expected.at(firstX, firstY)));
    failure << name << ": " << differing << " pixels differ, " << first;
  }
  const std::string gotPath = failedPicturePath(name + "-got");
  const std::string expectedPath = failedPicturePath(name + "-expected");
  std::string error;
  // If the first save fails the second is not tried, so error tells of the save that failed.
  if (platform::savePng(got, gotPath, &error) && platform::savePng(expected, expectedPath, &error)) {
    failure << "\n  got:      " << gotPath << "\n  expected: " << expectedPath;
  } else {
    failure << "\n  (the pictures could not be saved: " << error << ")";
  }
  return failure;
}

platform::Surface pictureFromRows(const std::vector<std::string>& rows, const std::map<char, COLORREF>& colours) {
  const int height = static_cast<int>(rows.size());
  // The first row sets the width. Longer rows are cut to it, and shorter ones leave their
  // remaining pixels as the new Surface has them.
  const int width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
  platform::Surface picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width && x < static_cast<int>(rows[static_cast<std::size_t>(y)].size()); ++x) {
      // at() throws std::out_of_range for a character missing from colours, so a typing slip in a
      // row does not pass as some default colour.
      picture.set(x, y, colours.at(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]));
    }
  }
  return picture;
}

std::optional<platform::Surface> readPngFile(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    return std::nullopt;
  }
  // The format must be set between the two read calls: the first fills in the file's own, the
  // second converts to the one asked for.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  platform::Surface picture(static_cast<int>(image.width), static_cast<int>(image.height));
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      // Rows are packed without padding, three bytes a pixel: in a picture 4 wide, pixel (1, 2)
      // starts at (2 * 4 + 1) * 3 = 27.
      const auto* p = &rgb[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3];
      picture.set(x, y, RGB(p[0], p[1], p[2]));
    }
  }
  return picture;
}

}  // namespace testsupport

/*
 * Writes a picture as an RGB PNG by way of a temporary file. The pixels are flattened to bytes,
 * encoded, flushed to disk and closed, and only then renamed to the wanted path, so a failed write
 * leaves whatever was there before untouched. Failures after the temporary is made remove it and
 * answer false with a reason.
 */
#include "platform/gdi/Png.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/gdi/Colour.h"

namespace platform {

namespace {

bool fail(std::string* error, std::string reason) {
  if (error != nullptr) {
    *error = std::move(reason);
  }
  return false;
}

// Three bytes a pixel, red first, with no padding between rows: a 2 x 1 picture gives 6 bytes. The
// row stride of 0 passed to libpng below means just this layout.
std::vector<png_byte> rgbRows(const Surface& picture) {
  std::vector<png_byte> rgb;
  rgb.reserve(picture.pixels().size() * 3);
  for (COLORREF c : picture.pixels()) {
    rgb.push_back(GetRValue(c));
    rgb.push_back(GetGValue(c));
    rgb.push_back(GetBValue(c));
  }
  return rgb;
}

}  // namespace

bool savePng(const Surface& picture, const std::string& hostPath, std::string* error) {
  if (picture.width() == 0 || picture.height() == 0) {
    return fail(error, "the picture is empty");
  }
  // Made beside the target so that the rename stays within one file system; mkstemp replaces the
  // X's in place.
  std::string temporary = hostPath + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    return fail(error, "cannot create a file beside " + hostPath + ": " + std::strerror(errno));
  }
  // A picture is for anyone to look at, whatever the umask says it may be written by.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0644 & ~mask);
  FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    // Kept at once, as close and unlink may change errno.
    const int saved = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail(error, std::string("cannot write the picture: ") + std::strerror(saved));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width());
  image.height = static_cast<png_uint_32>(picture.height());
  image.format = PNG_FORMAT_RGB;
  const auto rgb = rgbRows(picture);
  const bool written = png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) != 0;
  const std::string pngError = image.message;
  png_image_free(&image);
  // fflush must come first: fsync only sees what has left stdio's buffer.
  const bool flushed = written && std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
  const int saved = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !flushed || !closed) {
    ::unlink(temporary.c_str());
    return fail(error, "cannot write the picture: " + (written ? std::string(std::strerror(saved)) : pngError));
  }
  if (::rename(temporary.c_str(), hostPath.c_str()) != 0) {
    const int renameError = errno;
    ::unlink(temporary.c_str());
    return fail(error, "cannot put the picture at " + hostPath + ": " + std::strerror(renameError));
  }
  return true;
}

}  // namespace platform

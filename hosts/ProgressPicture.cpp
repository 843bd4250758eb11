#include "hosts/ProgressPicture.h"

#include <algorithm>
#include <cstdio>

#include "platform/window/WindowPicture.h"

namespace hosts {

ProgressPicture::ProgressPicture(std::string hostPath) : path_(std::move(hostPath)) {}

bool ProgressPicture::create() {
  return control_.Create(WS_POPUP | WS_VISIBLE, RECT{0, 0, kWidth, kHeight}, nullptr, 0) != 0;
}

void ProgressPicture::fileBegins(int bytes) {
  // An empty file is complete at once: a range of one keeps its bar drawable.
  bytes_ = std::max(bytes, 1);
  control_.SetRange(0, bytes_);
  control_.SetPos(0);
}

void ProgressPicture::progress(int sent) { control_.SetPos(std::clamp(sent, 0, bytes_)); }

bool ProgressPicture::fileDone() {
  control_.SetPos(bytes_);
  std::string error;
  if (!platform::saveWindowPicture(control_.m_hWnd, path_, &error)) {
    std::fprintf(stderr, "brisvane console push: the progress picture cannot be saved: %s\n", error.c_str());
    return false;
  }
  saved_ = true;
  return true;
}

}  // namespace hosts

/*
 * Draws two progress bars in a window and saves them as a picture. create must succeed first; then
 * beginPackage sets the total, and each file runs through fileBegins, progress and fileDone, with
 * pushEnded last. showPackage turns the finished bytes plus the current file's share into the
 * lower bar's position.
 */
#include "hosts/ProgressPicture.h"

#include <algorithm>
#include <cstdio>

#include "platform/window/WindowPicture.h"

namespace hosts {

namespace {

// The package's bar counts in these steps: its bytes may not fit a control's range.
constexpr int kPackageSteps = 1 << 20;

}  // namespace

ProgressPicture::ProgressPicture(std::string hostPath) : path_(std::move(hostPath)) {}

bool ProgressPicture::create() {
  if (!frame_.CreateEx(0, AfxRegisterWndClass(0), "Brisvane push progress", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                       2 * kHeight, nullptr, nullptr)) {
    return false;
  }
  if (!file_.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, kWidth, kHeight}, &frame_, 1) ||
      !package_.Create(WS_CHILD | WS_VISIBLE, RECT{0, kHeight, kWidth, 2 * kHeight}, &frame_, 2)) {
    return false;
  }
  package_.SetRange(0, kPackageSteps);
  showPackage(0);
  return true;
}

void ProgressPicture::beginPackage(unsigned long long bytes) {
  packageBytes_ = bytes;
  doneBytes_ = 0;
  begun_ = true;
  showPackage(0);
}

void ProgressPicture::fileBegins(int packetBytes, unsigned long long fileBytes) {
  // An empty file is complete at once: a range of one keeps its bar drawable.
  packetBytes_ = std::max(packetBytes, 1);
  fileBytes_ = fileBytes;
  const auto packet = static_cast<unsigned long long>(packetBytes_);
  // A 1000-byte file in a 1040-byte packet has an overhead of 40, so progress(540) counts 500
  // bytes of the file.
  overhead_ = packet > fileBytes ? packet - fileBytes : 0;
  file_.SetRange(0, packetBytes_);
  file_.SetPos(0);
}

void ProgressPicture::progress(int sent) {
  const int position = std::clamp(sent, 0, packetBytes_);
  file_.SetPos(position);
  const auto sentPacket = static_cast<unsigned long long>(position);
  showPackage(doneBytes_ + std::min(sentPacket > overhead_ ? sentPacket - overhead_ : 0, fileBytes_));
}

bool ProgressPicture::fileDone() {
  file_.SetPos(packetBytes_);
  doneBytes_ += fileBytes_;
  // Cleared so that a later progress call cannot count the finished file twice.
  fileBytes_ = 0;
  showPackage(doneBytes_);
  return save();
}

bool ProgressPicture::pushEnded() { return begun_ ? save() : false; }

void ProgressPicture::showPackage(unsigned long long done) {
  // At least 1, so a package of no bytes does not divide by zero.
  const unsigned long long all = std::max<unsigned long long>(packageBytes_, 1);
  done = std::min(done, all);
  // 1000 of 4000 bytes gives 262144 of 1048576 steps, shown as 25%. Both divisions round down, so
  // 100% waits for the last byte.
  package_.SetPos(static_cast<int>(done * kPackageSteps / all));
  const int percent = static_cast<int>(done * 100 / all);
  if (percent != packagePercent_) {
    packagePercent_ = percent;
    package_.SetWindowText(("package " + std::to_string(percent) + "%").c_str());
  }
}

bool ProgressPicture::save() {
  std::string error;
  if (!platform::saveWindowPicture(frame_.m_hWnd, path_, &error)) {
    std::fprintf(stderr, "brisvane console push: the progress picture cannot be saved: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace hosts

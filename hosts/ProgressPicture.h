#pragma once

// The console's own progress control for the file being sent: an off-screen
// CTextProgressCtrl, driven by the same byte counter as the terminal's bar, whose
// picture is saved as a PNG file each time a file is complete (the last one stays),
// for a person to look at. On the console's thread.

#include <string>

#include "module/Brisvane.h"

namespace hosts {

class ProgressPicture {
 public:
  // The control's size in pixels.
  static constexpr int kWidth = 240;
  static constexpr int kHeight = 20;

  explicit ProgressPicture(std::string hostPath);

  // Makes the window: false when it cannot be made.
  bool create();
  void fileBegins(int bytes);
  void progress(int sent);
  // Fills the bar and saves the picture; false, with the reason told on standard
  // error, when it cannot be saved (the push goes on).
  bool fileDone();

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] bool saved() const { return saved_; }

 private:
  std::string path_;
  CTextProgressCtrl control_;
  int bytes_ = 0;
  bool saved_ = false;
};

}  // namespace hosts

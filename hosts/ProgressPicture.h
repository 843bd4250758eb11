#pragma once

// The console's own progress picture: two of the library's CTextProgressCtrl, off
// screen in a window of their own, driven by the same byte counter as the terminal's
// bars. The upper one shows the file being sent, the lower one the whole push (the
// bytes of every file of the package, "package N%"). The picture is saved as a PNG
// file each time a file is complete and once more when the push ends, whichever way,
// so the file left is the push as it ended. On the console's thread.

#include <string>

#include "module/Brisvane.h"

namespace hosts {

class ProgressPicture {
 public:
  // A bar's size in pixels; the picture is two bars high.
  static constexpr int kWidth = 240;
  static constexpr int kHeight = 20;

  explicit ProgressPicture(std::string hostPath);
  ProgressPicture(const ProgressPicture&) = delete;
  ProgressPicture& operator=(const ProgressPicture&) = delete;

  // Makes the windows: false when they cannot be made.
  bool create();
  // The transfer begins: the package's files hold this many bytes together.
  void beginPackage(unsigned long long bytes);
  // A file begins: its packet's bytes on the wire (its header and name first), and
  // the file's own.
  void fileBegins(int packetBytes, unsigned long long fileBytes);
  // Bytes of the file's packet that have gone.
  void progress(int sent);
  // Fills the file's bar and saves the picture; false, with the reason told on
  // standard error, when it cannot be saved (the push goes on).
  bool fileDone();
  // Saves the picture as the push left it, when a transfer began; as fileDone.
  bool pushEnded();

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  bool save();
  void showPackage(unsigned long long done);

  std::string path_;
  CWnd frame_;  // first: its children's windows go before it
  CTextProgressCtrl file_;
  CTextProgressCtrl package_;
  int packetBytes_ = 0;
  unsigned long long overhead_ = 0;  // the packet's bytes before the file's
  unsigned long long fileBytes_ = 0;
  unsigned long long packageBytes_ = 0;
  unsigned long long doneBytes_ = 0;  // of the files already complete
  int packagePercent_ = -1;
  bool begun_ = false;
};

}  // namespace hosts

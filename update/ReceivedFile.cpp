#include "update/ReceivedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "parse/Parse.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/CreationModes.h"
#include "platform/fs/PathMapping.h"
#include "platform/fs/ProgramName.h"
#include "protocol/FileName.h"
#include "protocol/InfoKeys.h"
#include "update/HeldFolderFile.h"
#include "update/PacketInfo.h"

namespace brisvane {

ReceivedFile::~ReceivedFile() {
  if (receipt_ != nullptr) {
    receipt_->fileDiscarded(digest_);
  }
}

void ReceivedFile::open(const Network_Packet& packet) {
  CParse info;
  info.Decode(packetInfoText(packet));
  CString name;
  info.GetProperty(kInfoFileName, name);
  open(name);
}

void ReceivedFile::open(const CString& name) {
  name_ = name;
  if (!isBareFileName(name_)) {
    // No name, or one that would reach outside the download folder: nothing is written.
    code_ = kReceiveFailed;
    return;
  }
  if (!create()) {
    code_ = kFileNotCopied;
    return;
  }
  opened_ = true;
  if (receipt_ != nullptr) {
    digest_ = receipt_->fileOpened(file_.get());
  }
}

CString ReceivedFile::entryName() const {
  if (receipt_ == nullptr || !receipt_->hasReceived(name_)) {
    return name_;
  }
  const std::string host = platform::toHostPath(std::string(CString(kDownloadFolder) + name_));
  return CString(std::string(platform::splitLastComponent(host).second));
}

bool ReceivedFile::create() {
  // Nothing is written through a link planted as the folder or as the file: the
  // folder is held open as the real folder the site made, and a link in the file's
  // place is removed (never what it points to) and a real file made instead.
  const CString entry = entryName();
  const mode_t mode = platform::isProgramName(std::string_view(entry)) ? platform::kProgramMode : platform::kFileMode;
  file_ = fileInHeldFolder(folder_, kDownloadFolder, entry, mode, FileStart::Afresh);
  return file_.valid();
}

bool ReceivedFile::write(const char* bytes, int count) {
  if (!opened_ || code_ != kOk) {
    return false;
  }
  for (int done = 0; done < count;) {
    const ssize_t put = ::write(file_.get(), bytes + done, static_cast<std::size_t>(count - done));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      code_ = kWriteFailed;
      return false;
    }
    done += static_cast<int>(put);
  }
  if (digest_) {
    receipt_->fileWritten(*digest_, static_cast<std::size_t>(count));
  }
  return true;
}

int ReceivedFile::descriptor() const {
  return opened_ && code_ == kOk ? file_.get() : -1;
}

bool ReceivedFile::moved(int count, int fileError) {
  if (!opened_ || code_ != kOk) {
    return false;
  }
  if (fileError != 0) {
    code_ = kWriteFailed;
    return false;
  }
  // The digest reads back what was moved, as it does for what was written.
  if (digest_ && count > 0) {
    receipt_->fileWritten(*digest_, static_cast<std::size_t>(count));
  }
  return true;
}

long ReceivedFile::finish() {
  if (opened_) {
    opened_ = false;
    if (::close(file_.release()) != 0 && errno != EINTR && code_ == kOk) {
      code_ = kWriteFailed;
    }
    if (receipt_ != nullptr) {
      receipt_->fileReceived(name_, std::exchange(digest_, std::nullopt), code_ == kOk);
    }
  }
  return code_;
}

void ReceivedFile::discard() {
  const bool created = opened_;
  if (opened_) {
    opened_ = false;
    file_.reset();
  }
  if (created) {
    DeleteFileA(CString(kDownloadFolder) + name_);
  }
  if (receipt_ != nullptr) {
    receipt_->fileDiscarded(std::exchange(digest_, std::nullopt));
  }
}

}  // namespace brisvane

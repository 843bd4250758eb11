#include "update/ReceivedFile.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "parse/Parse.h"
#include "platform/fs/FileApi.h"
#include "protocol/FileName.h"
#include "protocol/InfoKeys.h"
#include "update/DownloadFile.h"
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
  if (!info.GetProperty(kInfoFileName, name_) || !isBareFileName(name_)) {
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

bool ReceivedFile::create() {
  const bool receivedBefore = receipt_ != nullptr && receipt_->hasReceived(name_);
  file_ = createDownloadFile(folder_, downloadEntryName(name_, receivedBefore));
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

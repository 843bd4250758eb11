#include "update/ReceivedFile.h"

#include <utility>

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "parse/Parse.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/Io.h"
#include "update/FileName.h"
#include "update/PacketInfo.h"

namespace brisvane {

ReceivedFile::~ReceivedFile() {
  if (opened_) {
    file_.Abort();
  }
  if (receipt_ != nullptr) {
    receipt_->fileDiscarded(digest_);
  }
}

void ReceivedFile::open(const Network_Packet& packet) {
  CParse info;
  info.Decode(packetInfoText(packet));
  if (!info.GetProperty("FILENAME", name_) || !isBareFileName(name_)) {
    // No name, or one that would reach outside the download folder: nothing is written.
    code_ = kReceiveFailed;
    return;
  }
  _mkdir(kDownloadFolder);
  CFileException error;
  if (!file_.Open(CString(kDownloadFolder) + name_, CFile::modeCreate | CFile::modeWrite, &error)) {
    code_ = kFileNotCopied;
    return;
  }
  opened_ = true;
  if (receipt_ != nullptr) {
    digest_ = receipt_->fileOpened(static_cast<int>(file_.m_hFile));
  }
}

bool ReceivedFile::write(const char* bytes, int count) {
  if (!opened_ || code_ != kOk) {
    return false;
  }
  try {
    file_.Write(bytes, static_cast<UINT>(count));
    if (digest_) {
      receipt_->fileWritten(*digest_, static_cast<std::size_t>(count));
    }
    return true;
  } catch (const CFileException&) {
    code_ = kWriteFailed;
    return false;
  }
}

long ReceivedFile::finish() {
  if (opened_) {
    opened_ = false;
    try {
      file_.Close();
    } catch (const CFileException&) {
      file_.Abort();
      if (code_ == kOk) {
        code_ = kWriteFailed;
      }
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
    file_.Abort();
  }
  if (created) {
    DeleteFileA(CString(kDownloadFolder) + name_);
  }
  if (receipt_ != nullptr) {
    receipt_->fileDiscarded(std::exchange(digest_, std::nullopt));
  }
}

}  // namespace brisvane

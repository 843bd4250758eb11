#include "update/ReceivedFile.h"

#include <utility>

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "parse/Parse.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/NoFollow.h"
#include "protocol/FileName.h"
#include "protocol/InfoKeys.h"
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
    digest_ = receipt_->fileOpened(static_cast<int>(file_.m_hFile));
  }
}

bool ReceivedFile::create() {
  // Nothing is written through a link planted as the folder or as the file: a link
  // is removed (never what it points to) and a real folder or file made instead.
  const CString path = CString(kDownloadFolder) + name_;
  constexpr UINT kFlags = CFile::modeCreate | CFile::modeWrite | CFile::modeNoFollow;
  CFileException error;
  if (!platform::isSymbolicLink(kDownloadFolder) && file_.Open(path, kFlags, &error)) {
    return true;
  }
  // The download folder is made by the first file that finds it missing, not
  // again for every file of a package.
  if (!platform::makeRealFolder(kDownloadFolder) || (platform::isSymbolicLink(path) && !DeleteFileA(path))) {
    return false;
  }
  return file_.Open(path, kFlags, &error);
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

int ReceivedFile::descriptor() const {
  return opened_ && code_ == kOk ? static_cast<int>(file_.m_hFile) : -1;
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

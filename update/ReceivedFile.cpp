#include "update/ReceivedFile.h"

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "parse/Parse.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/NoFollow.h"
#include "update/FileName.h"
#include "update/PacketInfo.h"

namespace brisvane {

ReceivedFile::~ReceivedFile() {
  if (opened_) {
    file_.Abort();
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
  // Nothing is written through a link planted as the folder or as the file: a link
  // is removed (never what it points to) and a real folder or file made instead.
  const CString path = CString(kDownloadFolder) + name_;
  if (!platform::makeRealFolder(kDownloadFolder) || (platform::isSymbolicLink(path) && !DeleteFileA(path))) {
    code_ = kFileNotCopied;
    return;
  }
  CFileException error;
  if (!file_.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::modeNoFollow, &error)) {
    code_ = kFileNotCopied;
    return;
  }
  opened_ = true;
}

bool ReceivedFile::write(const char* bytes, int count) {
  if (!opened_ || code_ != kOk) {
    return false;
  }
  try {
    file_.Write(bytes, static_cast<UINT>(count));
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
}

}  // namespace brisvane

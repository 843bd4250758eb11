#pragma once

// A package file that a site receives into its download folder (kDownloadFolder),
// written as its packet's data block arrives. The name comes from the packet's
// FILENAME property and must be a bare file name. The files of one package session
// are created in the folder held open for it (DownloadFolder), not by path.

#include <memory>
#include <optional>

#include "platform/fs/HeldFolder.h"
#include "platform/sync/UniqueFd.h"
#include "platform/text/String.h"
#include "signing/PackageReceipt.h"
#include "transport/NetworkPacket.h"

namespace brisvane {

class ReceivedFile {
 public:
  // With a receipt, the file is also digested as it is written and recorded there.
  // `folder` is the session's held download folder: opened here when empty (or gone),
  // and kept for the session's next files.
  explicit ReceivedFile(std::optional<platform::HeldFolder>& folder, PackageReceipt* receipt = nullptr)
      : folder_(folder), receipt_(receipt) {}
  ReceivedFile(const ReceivedFile&) = delete;
  ReceivedFile& operator=(const ReceivedFile&) = delete;
  ~ReceivedFile();

  // Reads the name from the packet's info block and creates (or truncates) the file.
  void open(const Network_Packet& packet);
  // The same for a file of a bare name that the site makes itself (a copy, a rebuild).
  void open(const CString& name);
  // Appends bytes; false once nothing can be written any more.
  bool write(const char* bytes, int count);
  // The open file's descriptor, for bytes moved into it at its end without passing
  // through this process; -1 when nothing can be written.
  [[nodiscard]] int descriptor() const;
  // `count` bytes were moved into the file through descriptor(), or were lost when
  // `fileError` (an errno) is not 0; false once nothing can be written any more.
  bool moved(int count, int fileError);
  // Closes the file and tells how it went: 0 written, 153 no bare file name, 116 the
  // file could not be created, 149 a write failed.
  [[nodiscard]] long finish();
  // Removes what was written of a file whose data did not all arrive.
  void discard();

  [[nodiscard]] const CString& name() const { return name_; }

 private:
  // Creates the file anew in the download folder, making the folder when it is
  // missing.
  [[nodiscard]] bool create();
  // The file's name in the folder: a name received again in another case is the
  // file already there.
  [[nodiscard]] CString entryName() const;

  std::optional<platform::HeldFolder>& folder_;
  CString name_;
  platform::UniqueFd file_;
  bool opened_ = false;
  long code_ = 0;
  PackageReceipt* receipt_ = nullptr;
  std::optional<PackageReceipt::FileId> digest_;
};

}  // namespace brisvane

#include "protocol/FileName.h"

namespace brisvane {

bool isBareFileName(const CString& name) {
  if (name.IsEmpty() || name == "." || name == "..") {
    return false;
  }
  // FindOneOf walks whole characters, so a trail byte 0x5C of a double-byte name is
  // no separator.
  return name.FindOneOf("\\/:") < 0;
}

}  // namespace brisvane

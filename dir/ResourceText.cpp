#include "dir/ResourceText.h"

namespace {

// Loads into a lasting string; a missing resource leaves it empty, not stale.
const CString& loadInto(CString& lasting, UINT id) {
  lasting.Empty();
  if (!lasting.LoadString(id)) {
    lasting.Empty();
  }
  return lasting;
}

}  // namespace

CString LoadResourceString(UINT id) {
  static CString lasting;
  return loadInto(lasting, id);
}

const char* LoadResourceText(UINT id) {
  static CString lasting;
  return loadInto(lasting, id).GetString();
}

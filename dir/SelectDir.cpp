#include "common/Resource.h"
#include "common/ResultCodes.h"
#include "dir/DirManager.h"
#include "dir/FolderBrowseDialog.h"
#include "dir/ResourceText.h"

long CDirManager::SelectDir() {
  // The loaders keep both texts alive while the browser is open.
  const CString title = LoadResourceString(IDS_APPLICATION_TITLE);
  const char* prompt = LoadResourceText(IDS_SELECT_PACKAGE_DIR);
  CFolderBrowseDialog dialog(title, prompt, "", nullptr);
  if (dialog.DoModal() != 1) {
    return brisvane::kFolderNotAccepted;
  }
  dirPath = dialog.GetPath();
  dirSelected = 1;
  return brisvane::kOk;
}

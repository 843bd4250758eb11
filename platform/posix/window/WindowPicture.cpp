#include "platform/window/WindowPicture.h"

#include "platform/gdi/Png.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/Window.h"
#include "platform/posix/window/WindowCanvas.h"
#include "platform/window/WindowTable.h"

namespace platform {

namespace {

// Paints what waits for it in the window and its children, on the window's thread.
void paintPending(const RecordPtr& record) {
  bool pending = false;
  {
    std::lock_guard lock(WindowTable::instance().mutex());
    pending = record->updatePending;
  }
  if (pending) {
    UpdateWindow(record->hwnd);
  }
  for (const auto& child : WindowTable::instance().childrenOf(record->hwnd)) {
    paintPending(child);
  }
}

}  // namespace

std::optional<Surface> windowPicture(HWND hwnd) {
  auto record = WindowTable::instance().find(hwnd);
  if (!record || record->remote) {
    return std::nullopt;
  }
  if (record->threadId == currentThreadId()) {
    paintPending(record);
  }
  auto canvas = canvasOf(record, Children::Included);
  if (!canvas) {
    return std::nullopt;
  }
  RECT client{};
  GetClientRect(hwnd, &client);
  std::lock_guard lock(canvas->surface->mutex);
  return canvas->surface->picture.crop(offsetRect(client, canvas->origin.x, canvas->origin.y));
}

bool saveWindowPicture(HWND hwnd, const std::string& hostPath, std::string* error) {
  auto picture = windowPicture(hwnd);
  if (!picture) {
    if (error != nullptr) {
      *error = "there is no such window";
    }
    return false;
  }
  return savePng(*picture, hostPath, error);
}

}  // namespace platform

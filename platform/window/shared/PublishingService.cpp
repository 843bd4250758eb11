#include "platform/window/shared/PublishingService.h"

#include <memory>
#include <mutex>

#include "platform/window/WindowTable.h"
#include "platform/window/shared/RemoteWindowFinder.h"
#include "platform/window/shared/WindowPublisher.h"

namespace platform {
namespace {

class PublishingService {
 public:
  explicit PublishingService(const std::function<std::string()>& folder)
      : publisher_(std::make_shared<WindowPublisher>(folder)),
        finder_(std::make_shared<RemoteWindowFinder>(
            folder, [publisher = std::weak_ptr<WindowPublisher>(publisher_)](std::uint64_t window) {
              const auto alive = publisher.lock();
              return alive && alive->publishes(window);
            })) {
    // The hooks hold their own references: a call under way when the service goes
    // keeps what it uses.
    auto& table = WindowTable::instance();
    table.setTopLevelObserver([publisher = publisher_](HWND hwnd, const std::string& title, bool exists) {
      publisher->update(hwnd, title, exists);
    });
    table.setRemoteFinder([finder = finder_](const std::string& title) { return finder->find(title); });
    for (const auto& record : table.topLevelWindows()) {
      std::string title;
      {
        const std::lock_guard lock(table.mutex());
        title = record->text;
      }
      publisher_->update(record->hwnd, title, true);
    }
  }
  PublishingService(const PublishingService&) = delete;
  PublishingService& operator=(const PublishingService&) = delete;

  ~PublishingService() {
    auto& table = WindowTable::instance();
    table.setTopLevelObserver(nullptr);
    table.setRemoteFinder(nullptr);
  }

 private:
  std::shared_ptr<WindowPublisher> publisher_;
  std::shared_ptr<RemoteWindowFinder> finder_;
};

}  // namespace

void startPublishing(std::function<std::string()> folder) {
  // Destroyed at exit, which withdraws the publications and joins the endpoint
  // threads; the window table and the queues it uses are never destroyed.
  static const PublishingService service(folder);
}

}  // namespace platform

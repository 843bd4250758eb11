#include "update/SideBySide.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace brisvane {

bool sideBySide(std::size_t count, std::size_t threads, const std::function<SideWorker()>& makeWorker) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> whole{true};
  const auto work = [&] {
    SideWorker each = makeWorker();
    for (std::size_t index = next++; index < count && whole; index = next++) {
      if (!each(index)) whole = false;
    }
  };
  const std::size_t helpers = std::min(threads > 0 ? threads - 1 : 0, count > 1 ? count - 1 : 0);
  std::vector<std::thread> started;
  started.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      started.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (auto& thread : started) thread.join();
  return whole;
}

}  // namespace brisvane

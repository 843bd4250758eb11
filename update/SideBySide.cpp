#include "update/SideBySide.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace brisvane {

bool sideBySide(std::size_t count, std::size_t threads, const std::function<SideWorker()>& makeWorker) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> whole{true};
  // A worker's exception (a buffer that cannot be had) stops the others and reaches
  // the caller once every thread has been joined, as if the work had been its own.
  std::mutex failing;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      SideWorker each = makeWorker();
      for (std::size_t index = next++; index < count && whole; index = next++) {
        if (!each(index)) whole = false;
      }
    } catch (...) {
      const std::scoped_lock hold(failing);
      if (!failure) failure = std::current_exception();
      whole = false;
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
  if (failure) std::rethrow_exception(failure);
  return whole;
}

}  // namespace brisvane

// The text progress control's cost in a transfer, in the same run:
//
// - progress per block: SetPos for every 4 KiB block of a 64 MiB file on a 240-pixel
//   control, against the same calls each followed by a repaint, what a control that
//   redraws on every call costs. The goal is a ratio of at most 0.1: SetPos paints
//   only when the bar moves a pixel.
// - one paint: the control painted whole (bar, text, off-screen bitmap, copy), against
//   the two rectangles filled in a bitmap and copied to the window, the least a
//   flicker-free paint can do. The goal is at most 4.
//
// Prints each round, the medians and their ratios. BRISVANE_BENCH_ROUNDS sets the
// number of rounds (default 7).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/gdi/DC.h"
#include "platform/window/PaintDC.h"
#include "ui/TextProgressCtrl.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 240;
constexpr int kHeight = 20;
constexpr int kFileBytes = 64 * 1024 * 1024;
constexpr int kBlock = 4096;
constexpr int kPaints = 2000;

int rounds() {
  const char* text = std::getenv("BRISVANE_BENCH_ROUNDS");
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : 7;
}

class CountingProgress : public CTextProgressCtrl {
 public:
  int paints = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    paints += message == WM_PAINT ? 1 : 0;
    return CTextProgressCtrl::WindowProc(message, wParam, lParam);
  }
};

double seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void perBlock(CountingProgress& control, bool repaintEachCall) {
  control.SetRange(0, kFileBytes);
  control.SetPos(0);
  for (int sent = kBlock; sent <= kFileBytes; sent += kBlock) {
    control.SetPos(sent);
    if (repaintEachCall) {
      control.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
  }
}

// The least a flicker-free paint does: two fills off screen, one copy.
void plainPaint(CWnd& window) {
  CClientDC target(&window);
  CDC memory;
  memory.CreateCompatibleDC(&target);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&target, kWidth, kHeight);
  CBitmap* old = memory.SelectObject(&bitmap);
  memory.FillSolidRect(0, 0, kWidth / 2, kHeight, RGB(10, 36, 106));
  memory.FillSolidRect(kWidth / 2, 0, kWidth - kWidth / 2, kHeight, RGB(255, 255, 255));
  target.BitBlt(0, 0, kWidth, kHeight, &memory, 0, 0, SRCCOPY);
  memory.SelectObject(old);
}

}  // namespace

int main() {
  CountingProgress control;
  if (!control.Create(WS_POPUP | WS_VISIBLE, RECT{0, 0, kWidth, kHeight}, nullptr, 0)) {
    std::fprintf(stderr, "bench_progress: the control cannot be made\n");
    return 1;
  }
  std::vector<double> lazy, eager, full, plain;
  int lazyPaints = 0;
  for (int round = 0; round < rounds(); ++round) {
    control.paints = 0;
    lazy.push_back(seconds([&] { perBlock(control, false); }));
    lazyPaints = control.paints;
    eager.push_back(seconds([&] { perBlock(control, true); }));
    control.SetRange(0, 100);
    control.SetPos(50);
    full.push_back(seconds([&] {
      for (int i = 0; i < kPaints; ++i) {
        control.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
      }
    }));
    plain.push_back(seconds([&] {
      for (int i = 0; i < kPaints; ++i) {
        plainPaint(control);
      }
    }));
    std::printf("round %d: per block %.2f ms (%d paints), repainting each block %.2f ms; paint %.1f us, plain %.1f us\n",
                round + 1, lazy.back() * 1e3, lazyPaints, eager.back() * 1e3, full.back() / kPaints * 1e6,
                plain.back() / kPaints * 1e6);
  }
  const double blockRatio = median(lazy) / median(eager);
  const double paintRatio = median(full) / median(plain);
  std::printf("progress median: SetPos per block %.2f ms against repainting each block %.2f ms, ratio %.3f (goal <= 0.10)\n",
              median(lazy) * 1e3, median(eager) * 1e3, blockRatio);
  std::printf("paint median: whole control %.1f us against two fills and a copy %.1f us, ratio %.2f (goal <= 4)\n",
              median(full) / kPaints * 1e6, median(plain) / kPaints * 1e6, paintRatio);
  return 0;
}

/*
 * Feeds delta parts to a librsync patch job, which pulls old bytes through copyFromBase and pushes
 * rebuilt ones through the callback in feed. Both callbacks note in the shared State why they
 * stopped, and feed turns those notes into one PatchEnd.
 */
#include "delta/Patch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brisvane::delta {

struct Patcher::State {
  int baseFd;
  std::uint64_t baseSize;
  std::uint64_t maxOutput;
  ByteSink sink;
  std::uint64_t written = 0;
  bool baseFailed = false;
  bool tooLarge = false;
  bool sinkFailed = false;
  PatchEnd end = PatchEnd::Going;
  // Declared last, so it is destroyed before the fields its callback reads.
  std::unique_ptr<FedJob> job;
};

namespace {

// librsync asks for *len bytes of the base at pos into *buf.
rs_result copyFromBase(void* opaque, rs_long_t pos, std::size_t* len, void** buf) {
  auto& state = *static_cast<Patcher::State*>(opaque);
  // The position comes from the delta: a base of 100 bytes accepts 0 to 99.
  if (pos < 0 || static_cast<std::uint64_t>(pos) >= state.baseSize || *len == 0) {
    state.baseFailed = true;
    return RS_CORRUPT;
  }
  const std::uint64_t left = state.baseSize - static_cast<std::uint64_t>(pos);
  // Cut at the base's end: at position 90 of 100, a request for 4096 bytes reads at most 10.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(*len, left));
  for (;;) {
    const ssize_t got = ::pread(state.baseFd, *buf, want, static_cast<off_t>(pos));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The base shrank under us, or cannot be read.
      state.baseFailed = true;
      return RS_IO_ERROR;
    }
    *len = static_cast<std::size_t>(got);
    return RS_DONE;
  }
}

}  // namespace

Patcher::Patcher(int baseFd, std::uint64_t baseSize, std::uint64_t maxOutput, ByteSink sink)
    : state_(std::make_unique<State>(State{baseFd, baseSize, maxOutput, std::move(sink)})) {
  quietLibrsync();
  // The job keeps this raw pointer; State lives on the heap, so its address stays fixed.
  rs_job_t* job = rs_patch_begin(&copyFromBase, state_.get());
  if (job == nullptr) {
    // feed returns this end before it would reach the null job.
    state_->end = PatchEnd::BadDelta;
    return;
  }
  state_->job = std::make_unique<FedJob>(UniqueJob(job));
}

Patcher::~Patcher() = default;

std::uint64_t Patcher::written() const { return state_->written; }

PatchEnd Patcher::feed(std::span<const unsigned char> part, bool last) {
  State& state = *state_;
  // An empty part after the end repeats Done, so a caller may close with an empty last part; extra
  // bytes give BadDelta.
  if (state.end == PatchEnd::Done) return part.empty() ? PatchEnd::Done : PatchEnd::BadDelta;
  if (state.end != PatchEnd::Going) return state.end;
  const JobEnd end = state.job->feed(part, last, [&state](std::span<const unsigned char> bytes) {
    if (bytes.size() > state.maxOutput - state.written) {
      state.tooLarge = true;
      return false;
    }
    if (!state.sink(bytes)) {
      state.sinkFailed = true;
      return false;
    }
    state.written += bytes.size();
    return true;
  });
  // The flags come before the job's own result, which would turn each of these causes into
  // BadDelta.
  if (state.tooLarge) {
    state.end = PatchEnd::TooLarge;
  } else if (state.sinkFailed) {
    state.end = PatchEnd::SinkFailed;
  } else if (state.baseFailed) {
    state.end = PatchEnd::BaseFailed;
  } else if (end != JobEnd::Done) {
    state.end = PatchEnd::BadDelta;
  } else if (state.job->finished()) {
    // JobEnd::Done can also mean that the job merely waits for more input, so finished() decides.
    state.end = PatchEnd::Done;
  } else if (last) {
    state.end = PatchEnd::BadDelta;  // the delta ended before its end command
  }
  return state.end;
}

}  // namespace brisvane::delta

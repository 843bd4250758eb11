#pragma once

// Ownership of librsync's jobs and loaded signatures, and the one loop that cranks a
// job between a source and a sink. librsync's own objects never leave this folder.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>

#include <librsync.h>

namespace brisvane::delta {

struct JobFree {
  void operator()(rs_job_t* job) const noexcept { rs_job_free(job); }
};
using UniqueJob = std::unique_ptr<rs_job_t, JobFree>;

struct SumsetFree {
  void operator()(rs_signature_t* sums) const noexcept { rs_free_sumset(sums); }
};
using UniqueSumset = std::unique_ptr<rs_signature_t, SumsetFree>;

// Silences librsync's trace, once a process; every maker of a job calls it first.
void quietLibrsync();

// Fills a buffer with the next bytes of the input: how many, 0 at its end, -1 on failure.
using ByteSource = std::function<long(std::span<unsigned char>)>;
// Takes bytes of the output; false stops the job (too much, or it cannot be written).
using ByteSink = std::function<bool(std::span<const unsigned char>)>;

enum class JobEnd { Done, SourceFailed, SinkRefused, Corrupt };

// Runs the job until it is done, feeding it everything the source gives and
// handing everything it makes to the sink. Memory: two buffers of `bufferSize`.
[[nodiscard]] JobEnd runJob(rs_job_t* job, const ByteSource& source, const ByteSink& sink,
                            std::size_t bufferSize = std::size_t{256} << 10);

// One step of a job fed from outside: takes `input` whole (the job keeps what it
// cannot yet use in `pending`), hands what it makes to the sink. `last` says no
// more input follows. Done only once the job has finished.
class FedJob {
 public:
  explicit FedJob(UniqueJob job, std::size_t bufferSize = std::size_t{256} << 10);
  [[nodiscard]] JobEnd feed(std::span<const unsigned char> input, bool last, const ByteSink& sink);
  [[nodiscard]] bool finished() const { return finished_; }

 private:
  UniqueJob job_;
  std::unique_ptr<unsigned char[]> out_;
  std::size_t outSize_;
  bool finished_ = false;
};

}  // namespace brisvane::delta

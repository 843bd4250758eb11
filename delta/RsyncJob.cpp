#include "delta/RsyncJob.h"

#include <algorithm>
#include <vector>

namespace brisvane::delta {

namespace {

void ignoreTrace(rs_loglevel, char const*) {}

// Hands the filled part of the output buffer to the sink and makes it free again.
bool drain(rs_buffers_t& buffers, unsigned char* out, std::size_t outSize, const ByteSink& sink) {
  const std::size_t made = outSize - buffers.avail_out;
  if (made != 0 && !sink(std::span<const unsigned char>(out, made))) return false;
  buffers.next_out = reinterpret_cast<char*>(out);
  buffers.avail_out = outSize;
  return true;
}

}  // namespace

void quietLibrsync() {
  // The library reports through its results; librsync's own lines would reach the
  // host's standard error.
  static const bool quiet = [] {
    rs_trace_to(&ignoreTrace);
    return true;
  }();
  (void)quiet;
}

JobEnd runJob(rs_job_t* job, const ByteSource& source, const ByteSink& sink, std::size_t bufferSize) {
  std::vector<unsigned char> in(bufferSize);
  std::vector<unsigned char> out(bufferSize);
  rs_buffers_t buffers{};
  buffers.next_in = reinterpret_cast<char*>(in.data());
  buffers.next_out = reinterpret_cast<char*>(out.data());
  buffers.avail_out = out.size();
  for (;;) {
    // librsync wants what it left unread at the front of the next call's input.
    if (buffers.avail_in != 0 && buffers.next_in != reinterpret_cast<char*>(in.data())) {
      std::copy_n(reinterpret_cast<unsigned char*>(buffers.next_in), buffers.avail_in, in.data());
    }
    buffers.next_in = reinterpret_cast<char*>(in.data());
    if (buffers.eof_in == 0 && buffers.avail_in < in.size()) {
      const long got = source(std::span<unsigned char>(in).subspan(buffers.avail_in));
      if (got < 0) return JobEnd::SourceFailed;
      buffers.avail_in += static_cast<std::size_t>(got);
      buffers.eof_in = got == 0 ? 1 : 0;
    }
    const std::size_t before = buffers.avail_in;
    const rs_result result = rs_job_iter(job, &buffers);
    const bool made = buffers.avail_out != out.size();
    if (!drain(buffers, out.data(), out.size(), sink)) return JobEnd::SinkRefused;
    if (result == RS_DONE) return JobEnd::Done;
    if (result != RS_BLOCKED) return JobEnd::Corrupt;
    // A job that neither takes nor makes anything with all its input given is stuck.
    if (!made && buffers.avail_in == before && (buffers.eof_in != 0 || before == in.size())) return JobEnd::Corrupt;
  }
}

FedJob::FedJob(UniqueJob job, std::size_t bufferSize)
    : job_(std::move(job)), out_(std::make_unique<unsigned char[]>(bufferSize)), outSize_(bufferSize) {}

JobEnd FedJob::feed(std::span<const unsigned char> input, bool last, const ByteSink& sink) {
  if (finished_) return input.empty() ? JobEnd::Done : JobEnd::Corrupt;
  rs_buffers_t buffers{};
  // librsync takes a non-const pointer but only reads the input.
  buffers.next_in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
  buffers.avail_in = input.size();
  buffers.eof_in = last ? 1 : 0;
  buffers.next_out = reinterpret_cast<char*>(out_.get());
  buffers.avail_out = outSize_;
  for (;;) {
    const std::size_t before = buffers.avail_in;
    const rs_result result = rs_job_iter(job_.get(), &buffers);
    const bool made = buffers.avail_out != outSize_;
    if (!drain(buffers, out_.get(), outSize_, sink)) return JobEnd::SinkRefused;
    if (result == RS_DONE) {
      finished_ = true;
      // Bytes after the end of the stream are not part of it.
      return buffers.avail_in == 0 ? JobEnd::Done : JobEnd::Corrupt;
    }
    if (result != RS_BLOCKED) return JobEnd::Corrupt;
    // Blocked with its input used and its output drained: it waits for more input.
    // librsync keeps a partial command in its own bounded buffer between calls.
    if (buffers.avail_in == 0 && !last) return JobEnd::Done;
    // Input left that it neither takes nor turns into output: it is stuck.
    if (!made && buffers.avail_in == before) return JobEnd::Corrupt;
  }
}

}  // namespace brisvane::delta

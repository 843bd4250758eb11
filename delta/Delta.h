#pragma once

// The difference between the file a signature describes and a newer file, in
// librsync's delta form: copies of the old file's blocks and literal new bytes.
// Any thread; the signature is only read.

#include <cstdint>
#include <optional>

#include "delta/RsyncJob.h"
#include "delta/Signature.h"

namespace brisvane::delta {

enum class DeltaEnd { Made, TooLarge, SourceFailed, Failed };

// Hands the delta of everything `newer` gives to the sink, and stops with TooLarge
// once it would exceed maxBytes: a delta that big is no better than the file.
// The sink may then have had part of it. `length` is the delta's length when Made.
[[nodiscard]] DeltaEnd writeDelta(const LoadedSignature& base, const ByteSource& newer, std::uint64_t maxBytes,
                                  const ByteSink& sink, std::uint64_t* length = nullptr);

}  // namespace brisvane::delta

#pragma once

// The properties each fuzz target checks, one function per parser. Each takes the
// fuzzer's bytes and returns what went wrong, or an empty text when every property
// held. The libFuzzer targets (fuzz/targets) and the replay of the kept inputs in
// the test suite (tests/fuzz) call the same functions.

#include <string>
#include <string_view>

namespace fuzzchecks {

// The property-list text form: a text that decodes encodes to a text that decodes
// to the same list, and that text is a fixed point of decode-and-encode.
[[nodiscard]] std::string checkPropertyList(std::string_view bytes);

// Version texts: the normalised text has no spaces, dots or lower-case letters, at
// most one recognised form holds, a last digit is read only for one, and the rule
// is stable (parsing the normalised text gives it back).
[[nodiscard]] std::string checkVersionText(std::string_view bytes);

// Version files: the package's version text is the file's first 12 bytes up to a
// NUL, without spaces; its profile is that text's parse; an empty file is refused.
[[nodiscard]] std::string checkVersionFile(std::string_view bytes);

// The folder dialog's path checks: a path judged only is never created, the answer
// is "acceptable" or "invalid", and an acceptable path is one whose every folder
// name passes the name check.
[[nodiscard]] std::string checkFolderPath(std::string_view bytes);

// The console's reading of the site's state packets and acknowledgements (the bytes
// are states arriving, files sent and acknowledged, setup asked for, a transaction
// begun): a state is believed only after setup was asked for and only while the
// states so far begin a run that a site sends, and none after the first refused;
// the file said not to be acknowledged is the first one sent with more sends than
// acknowledgements.
[[nodiscard]] std::string checkConsoleStates(std::string_view bytes);

// The registry command's arguments (`brisvane reg`, lines of the bytes, the first
// choosing add, query or delete): it ends with its own codes or the parser's, says
// why it failed, lets no other exception out, and a key it added is found again.
[[nodiscard]] std::string checkRegCommand(std::string_view bytes);

// The packet reader, fed the bytes as a peer's stream and reading packets as the
// site does (file data to a sink, other blocks in memory) until the stream ends:
// every packet is framed exactly as an independent reading of the bytes frames it,
// a refused length allocates nothing, and only a sink takes a block larger than an
// info block.
[[nodiscard]] std::string checkPacketStream(std::string_view bytes);

// A peer's delta, signature or compressed piece (the same bytes as each): a patch
// of a fixed base ends once given its last part and writes no more than its bound,
// a signature loads only with an allowed block length and its delta stays within
// its bound, and a frame decompresses to no more than its bound.
[[nodiscard]] std::string checkDeltaInput(std::string_view bytes);

}  // namespace fuzzchecks

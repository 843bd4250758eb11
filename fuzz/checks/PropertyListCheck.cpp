/*
 * Decodes arbitrary bytes as a property list, encodes the result, then decodes and encodes once
 * more, returning an empty string when the entry count and the text survive the trip and a
 * description of the difference otherwise.
 */
#include "fuzz/checks/FuzzChecks.h"

#include "parse/Parse.h"

namespace fuzzchecks {

std::string checkPropertyList(std::string_view bytes) {
  CParse first;
  if (first.Decode(CString(bytes.data(), static_cast<int>(bytes.size()))) == 0) {
    return first.GetPropertyCnt() == 0 ? std::string() : "a failed decode left entries in the list";
  }
  CString encoded;
  first.Encode(encoded);
  CParse second;
  if (second.Decode(encoded) == 0) {
    return "the encoding of a decoded list does not decode: [" + std::string(encoded.GetString()) + "]";
  }
  if (second.GetPropertyCnt() != first.GetPropertyCnt()) {
    return "the encoding decodes to another number of entries";
  }
  CString again;
  second.Encode(again);
  // The two encodings are compared, not the input, so input that the encoder writes differently
  // still passes.
  if (again != encoded) {
    return "decoding the encoding gives another list: [" + std::string(encoded.GetString()) + "] then [" +
           std::string(again.GetString()) + "]";
  }
  return {};
}

}  // namespace fuzzchecks

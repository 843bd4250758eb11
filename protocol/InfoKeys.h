#pragma once

// The properties of the update conversation's info blocks and the values they carry.
// A peer that knows more may add properties beside these; one that does not ignores
// them, so a later extension of the wire is offered here, beside VERSION.

namespace brisvane {

inline constexpr const char* kInfoVersion = "VERSION";    // 101: the installed version
inline constexpr const char* kInfoFileName = "FILENAME";  // 102: the file's bare name
inline constexpr const char* kInfoWritten = "SUCCESS";    // 103: the name of the file written
inline constexpr const char* kInfoResult = "RESULT";      // 204: kResultSucceeded or kResultFailed
// 101, 200, 201: the negotiated extension's revision (protocol/Extension.h).
inline constexpr const char* kInfoExtension = "EXTENSION";

// The version a site answers when it has none installed.
inline constexpr const char* kNoVersion = "NOT";
inline constexpr const char* kResultSucceeded = "SUC";
inline constexpr const char* kResultFailed = "FAIL";

}  // namespace brisvane

/*
 * Copies a RASENTRYA to and from the named text values of a section, driven by one table. Each row
 * of kFields gives a key, the place of the member in the structure and the kind of text it has.
 * writeEntryFields sends each row through formatField and readEntryFields through parseField, so
 * the two directions share keys and offsets. A property is added by adding a row.
 */
#include "platform/ras/PhonebookFields.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::ras {

namespace {

// Each kind is one text form; a new one needs a case in both formatField and parseField.
enum class Kind { Number, Text, Address, Guid };

// Where a member lies in RASENTRYA and how many bytes it has. The size bounds a text and gives the
// number of GUID digits; numbers and addresses are handled as four bytes without looking at it.
struct Field {
  const char* key;
  std::size_t offset;
  std::size_t size;
  Kind kind;
};

// Offset and size come from the same member name, so a row cannot pair the place of one member
// with the length of another.
#define BV_FIELD(key, member, kind) \
  Field { key, offsetof(RASENTRYA, member), sizeof(RASENTRYA::member), kind }

// The order of the structure, which is the order of the file.
constexpr Field kFields[] = {
    BV_FIELD("Options", dwfOptions, Kind::Number),
    BV_FIELD("CountryID", dwCountryID, Kind::Number),
    BV_FIELD("CountryCode", dwCountryCode, Kind::Number),
    BV_FIELD("AreaCode", szAreaCode, Kind::Text),
    BV_FIELD("PhoneNumber", szLocalPhoneNumber, Kind::Text),
    BV_FIELD("AlternateOffset", dwAlternateOffset, Kind::Number),
    BV_FIELD("IpAddress", ipaddr, Kind::Address),
    BV_FIELD("IpDnsAddress", ipaddrDns, Kind::Address),
    BV_FIELD("IpDns2Address", ipaddrDnsAlt, Kind::Address),
    BV_FIELD("IpWinsAddress", ipaddrWins, Kind::Address),
    BV_FIELD("IpWins2Address", ipaddrWinsAlt, Kind::Address),
    BV_FIELD("FrameSize", dwFrameSize, Kind::Number),
    BV_FIELD("NetProtocols", dwfNetProtocols, Kind::Number),
    BV_FIELD("FramingProtocol", dwFramingProtocol, Kind::Number),
    BV_FIELD("Script", szScript, Kind::Text),
    BV_FIELD("AutodialDll", szAutodialDll, Kind::Text),
    BV_FIELD("AutodialFunc", szAutodialFunc, Kind::Text),
    BV_FIELD("DeviceType", szDeviceType, Kind::Text),
    BV_FIELD("DeviceName", szDeviceName, Kind::Text),
    BV_FIELD("X25PadType", szX25PadType, Kind::Text),
    BV_FIELD("X25Address", szX25Address, Kind::Text),
    BV_FIELD("X25Facilities", szX25Facilities, Kind::Text),
    BV_FIELD("X25UserData", szX25UserData, Kind::Text),
    BV_FIELD("Channels", dwChannels, Kind::Number),
    BV_FIELD("Reserved1", dwReserved1, Kind::Number),
    BV_FIELD("Reserved2", dwReserved2, Kind::Number),
    BV_FIELD("SubEntries", dwSubEntries, Kind::Number),
    BV_FIELD("DialMode", dwDialMode, Kind::Number),
    BV_FIELD("DialExtraPercent", dwDialExtraPercent, Kind::Number),
    BV_FIELD("DialExtraSampleSeconds", dwDialExtraSampleSeconds, Kind::Number),
    BV_FIELD("HangUpExtraPercent", dwHangUpExtraPercent, Kind::Number),
    BV_FIELD("HangUpExtraSampleSeconds", dwHangUpExtraSampleSeconds, Kind::Number),
    BV_FIELD("IdleDisconnectSeconds", dwIdleDisconnectSeconds, Kind::Number),
    BV_FIELD("Type", dwType, Kind::Number),
    BV_FIELD("EncryptionType", dwEncryptionType, Kind::Number),
    BV_FIELD("CustomAuthKey", dwCustomAuthKey, Kind::Number),
    BV_FIELD("Guid", guidId, Kind::Guid),
    BV_FIELD("CustomDialDll", szCustomDialDll, Kind::Text),
    BV_FIELD("VpnStrategy", dwVpnStrategy, Kind::Number),
    BV_FIELD("Options2", dwfOptions2, Kind::Number),
    BV_FIELD("Options3", dwfOptions3, Kind::Number),
    BV_FIELD("DnsSuffix", szDnsSuffix, Kind::Text),
    BV_FIELD("TcpWindowSize", dwTcpWindowSize, Kind::Number),
    BV_FIELD("PrerequisitePbk", szPrerequisitePbk, Kind::Text),
    BV_FIELD("PrerequisiteEntry", szPrerequisiteEntry, Kind::Text),
    BV_FIELD("RedialCount", dwRedialCount, Kind::Number),
    BV_FIELD("RedialPause", dwRedialPause, Kind::Number),
};

#undef BV_FIELD

std::string formatField(const Field& field, const unsigned char* at) {
  char text[64];
  switch (field.kind) {
    case Kind::Number: {
      DWORD value = 0;
      // The value is copied out because the bytes are reached through a plain byte pointer; memcpy
      // needs no DWORD alignment there.
      std::memcpy(&value, at, sizeof value);
      return std::to_string(value);
    }
    case Kind::Text:
      // The search for the terminator stops at the field's end, so a text that fills the field
      // completely does not run into the next member.
      return std::string(reinterpret_cast<const char*>(at), ::strnlen(reinterpret_cast<const char*>(at), field.size));
    case Kind::Address:
      std::snprintf(text, sizeof text, "%u.%u.%u.%u", at[0], at[1], at[2], at[3]);
      return text;
    case Kind::Guid: {
      std::string hex;
      // The bytes go out in memory order and without dashes, 16 of them as 32 digits; parseField
      // reads them back in the same order.
      for (std::size_t i = 0; i < field.size; ++i) {
        std::snprintf(text, sizeof text, "%02x", at[i]);
        hex += text;
      }
      return hex;
    }
  }
  return {};
}

// A number or address that does not parse leaves the bytes as they were, so one bad value in the
// file costs only that property.
void parseField(const Field& field, const std::string& value, unsigned char* at) {
  switch (field.kind) {
    case Kind::Number: {
      char* end = nullptr;
      const unsigned long long number = std::strtoull(value.c_str(), &end, 10);
      // The whole value must be one number that fits a DWORD: 4294967295 is taken, while
      // 4294967296, 12x and an empty value are ignored.
      if (end != value.c_str() && *end == '\0' && number <= 0xFFFFFFFFull) {
        const auto dword = static_cast<DWORD>(number);
        std::memcpy(at, &dword, sizeof dword);
      }
      break;
    }
    case Kind::Text: {
      // One byte is kept for the terminator, so a field of 8 takes at most 7 characters.
      const std::size_t length = value.size() < field.size - 1 ? value.size() : field.size - 1;
      std::memcpy(at, value.data(), length);
      at[length] = 0;
      break;
    }
    case Kind::Address: {
      unsigned parts[4] = {};
      char tail = 0;
      if (std::sscanf(value.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) == 4 &&
          parts[0] < 256 && parts[1] < 256 && parts[2] < 256 && parts[3] < 256) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(parts[i]);
      }
      break;
    }
    case Kind::Guid:
      if (value.size() == field.size * 2) {
        for (std::size_t i = 0; i < field.size; ++i) {
          unsigned byte = 0;
          if (std::sscanf(value.c_str() + 2 * i, "%2x", &byte) != 1) return;
          at[i] = static_cast<unsigned char>(byte);
        }
      }
      break;
  }
}

}  // namespace

void writeEntryFields(const RASENTRYA& entry, Section& section) {
  const auto* base = reinterpret_cast<const unsigned char*>(&entry);
  // Zero numbers and empty texts are written like the others, so a section lists the full set of
  // keys.
  for (const Field& field : kFields) section.set(field.key, formatField(field, base + field.offset));
}

// The entry is not cleared here, so the caller passes one that is already zeroed. dwSize has no
// row in the table and is left to the caller as well.
void readEntryFields(const Section& section, RASENTRYA& entry) {
  auto* base = reinterpret_cast<unsigned char*>(&entry);
  for (const Field& field : kFields) {
    if (const auto value = section.get(field.key)) parseField(field, *value, base + field.offset);
  }
}

}  // namespace platform::ras

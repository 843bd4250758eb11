#include "platform/ras/SectionFile.h"

#include <cstdio>

namespace platform::ras {

namespace {

bool needsEscape(unsigned char ch, bool inName) {
  return ch < 0x20 || ch == 0x7F || ch == '%' || (inName && ch == ']');
}

std::string escape(std::string_view text, bool inName) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (needsEscape(byte, inName)) {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", byte);
      out += code;
    } else {
      out += ch;
    }
  }
  return out;
}

int hexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexDigit(text[i + 1]);
      const int low = hexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::optional<std::string> Section::get(std::string_view key) const {
  for (const auto& [name, value] : values) {
    if (name == key) return value;
  }
  return std::nullopt;
}

void Section::set(std::string key, std::string value) {
  for (auto& [name, old] : values) {
    if (name == key) {
      old = std::move(value);
      return;
    }
  }
  values.emplace_back(std::move(key), std::move(value));
}

std::vector<Section> parseSections(std::string_view text) {
  std::vector<Section> sections;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections.push_back({unescape(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0 || sections.empty()) continue;
    sections.back().set(unescape(line.substr(0, equals)), unescape(line.substr(equals + 1)));
  }
  return sections;
}

std::string formatSections(const std::vector<Section>& sections) {
  std::string out;
  for (const auto& section : sections) {
    out += '[';
    out += escape(section.name, true);
    out += "]\n";
    for (const auto& [key, value] : section.values) {
      out += escape(key, false);
      out += '=';
      out += escape(value, false);
      out += '\n';
    }
  }
  return out;
}

}  // namespace platform::ras

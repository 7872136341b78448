#pragma once

#include <algorithm>
#include <concepts>
#include <string>
#include <string_view>

// Helpers on UTF-8 bytes. They know ASCII only; `Text` has the Unicode operations.
namespace fernwick {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_letter(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); }
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_quote(char c) { return c == '"' || c == '\''; }
constexpr bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }
constexpr char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

/// A character of a COBOL word. IBM also allows the national characters and double-byte names.
constexpr bool is_word_char(char c) {
  return is_letter(c) || is_digit(c) || c == '-' || c == '_' || c == '#' || c == '@' || c == '$' ||
         !is_ascii(c);
}

constexpr bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, is_digit);
}

constexpr bool contains(std::string_view text, std::string_view part) { return text.find(part) != text.npos; }

constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, to_upper, to_upper);
}

/// Whether a table holds the value.
constexpr bool is_one_of(const auto& value, const auto& table) {
  return std::find(std::begin(table), std::end(table), value) != std::end(table);
}

/// The text without any of `characters` at its ends.
constexpr std::string_view strip(std::string_view text, std::string_view characters) {
  const auto first = text.find_first_not_of(characters);
  if (first == text.npos) return {};
  return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

/// The text without spaces, tabs, line feeds, vertical tabs, form feeds or carriage returns at its ends.
constexpr std::string_view strip(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

/// The text without one matching pair of enclosing quotes.
constexpr std::string_view unquote(std::string_view text) {
  const bool quoted = text.size() >= 2 && is_quote(text.front()) && text.front() == text.back();
  return quoted ? text.substr(1, text.size() - 2) : text;
}

inline std::string ascii_upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = to_upper(c);
  return result;
}

inline void append(std::string& out, std::string_view part) { out += part; }
inline void append(std::string& out, char part) { out += part; }
inline void append(std::string& out, std::integral auto number) { out += std::to_string(number); }

/// Texts, characters and integers, one after another.
std::string concat(const auto&... parts) {
  std::string result;
  (append(result, parts), ...);
  return result;
}

std::string join(const auto& parts, std::string_view separator) {
  std::string result;
  bool first = true;
  for (const auto& part : parts) {
    if (!first) result += separator;
    append(result, part);
    first = false;
  }
  return result;
}

}  // namespace fernwick

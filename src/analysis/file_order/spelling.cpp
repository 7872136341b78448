/*
 * Brings literals, numbers and condition texts to one spelling, so that plain string comparison
 * can tell whether two of them are the same. Values go through `literal_value`, which unquotes a
 * literal and hands it to `settled`, or tries a bare word as a figurative constant and then as a
 * number. Conditions go through `each_token`, whose tokens are either listed or joined into one
 * string. No state is kept between calls, and what cannot be read as a value comes back as none.
 */
#include "analysis/file_order/spelling.hpp"

#include "support/text.hpp"

namespace fernwick {
namespace {

// Each `value` must already be in the form that `settled` gives, as ZERO is "0", which is also
// what the literal 000 becomes.
struct Figurative {
  std::string_view word, value;
};
// LOW-VALUE and HIGH-VALUE stand for themselves: no literal of a program spells them.
constexpr Figurative figuratives[] = {{"ZERO", "0"},          {"ZEROS", "0"},         {"ZEROES", "0"},
                                      {"SPACE", ""},          {"SPACES", ""},         {"LOW-VALUE", "\x01"},
                                      {"LOW-VALUES", "\x01"}, {"HIGH-VALUE", "\x02"}, {"HIGH-VALUES", "\x02"},
                                      {"QUOTE", "\""},        {"QUOTES", "\""}};

// The words of a condition that name no data, in order.
constexpr std::string_view condition_words[] = {"ALL",
                                                "ALPHABETIC",
                                                "ALPHABETIC-LOWER",
                                                "ALPHABETIC-UPPER",
                                                "AND",
                                                "ANY",
                                                "EQUAL",
                                                "EQUALS",
                                                "FALSE",
                                                "FUNCTION",
                                                "GREATER",
                                                "HIGH-VALUE",
                                                "HIGH-VALUES",
                                                "IN",
                                                "IS",
                                                "LESS",
                                                "LOW-VALUE",
                                                "LOW-VALUES",
                                                "NEGATIVE",
                                                "NOT",
                                                "NULL",
                                                "NULLS",
                                                "NUMERIC",
                                                "OF",
                                                "OR",
                                                "OTHER",
                                                "POSITIVE",
                                                "QUOTE",
                                                "QUOTES",
                                                "SPACE",
                                                "SPACES",
                                                "THAN",
                                                "THROUGH",
                                                "THRU",
                                                "TO",
                                                "TRUE",
                                                "ZERO",
                                                "ZEROES",
                                                "ZEROS"};
static_assert(std::ranges::is_sorted(condition_words));

}  // namespace

std::optional<std::string_view> figurative(std::string_view word) {
  // The bounds and letters come from the table: ZERO has 4 characters and HIGH-VALUES 11. A new
  // entry outside them would never be found.
  if (word.size() < 4 || word.size() > 11 || std::string_view("ZSLHQzslhq").find(word.front()) == word.npos)
    return std::nullopt;
  for (const auto& [name, value] : figuratives) {
    if (equals_ignoring_case(word, name)) return value;
  }
  return std::nullopt;
}

// For example, "-007.50" splits into "007" and "50", which are trimmed to "7" and "5" and give
// "-7.5". A bare sign or point has no digits and gives none, while ".5" gives "0.5".
std::optional<std::string> number_of(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  const auto point = digits.find('.');
  std::string_view whole = digits.substr(0, point), fraction;
  if (point != digits.npos) fraction = digits.substr(point + 1);
  if ((whole.empty() && fraction.empty()) || !std::ranges::all_of(whole, is_digit) ||
      !std::ranges::all_of(fraction, is_digit)) {
    return std::nullopt;
  }
  // All zeros find nothing, so the position is cut to the length; `substr` would throw beyond it.
  whole = whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
  // When the fraction is empty or all zeros, `npos + 1` wraps to 0 and nothing is left.
  fraction = fraction.substr(0, fraction.find_last_not_of('0') + 1);
  std::string out(whole.empty() ? "0" : whole);
  if (!fraction.empty()) out += concat('.', fraction);
  // Zero has no sign, so "-0.0" and "0" are equal.
  if (negative && out != "0") out.insert(out.begin(), '-');
  return out;
}

// Only trailing blanks are dropped: "007 " becomes "7", but " 7" keeps its leading blank and stays
// text.
std::string settled(std::string_view text) {
  const std::string_view padded = text.substr(0, text.find_last_not_of(' ') + 1);
  if (auto number = number_of(padded)) return *number;
  return std::string(padded);
}

std::optional<std::string> literal_value(std::string_view given) {
  const std::string_view text = strip(given);
  if (text.empty()) return std::nullopt;
  if (is_quote(text.front())) {
    // A lone quote is both first and last character, so the length is tested too.
    if (text.size() < 2 || text.back() != text.front()) return std::nullopt;
    std::string inner;
    const std::string_view body = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < body.size(); ++i) {
      inner += body[i];
      // A doubled delimiter stands for one: the second is skipped, and 'IT''S' gives IT'S.
      if (body[i] == text.front() && i + 1 < body.size() && body[i + 1] == text.front()) ++i;
    }
    // Quoted digits are settled as well, so '007' equals the number 7.
    return settled(inner);
  }
  if (const auto word = figurative(text)) return std::string(*word);
  return number_of(text);
}

// Most words are data names: the first letter and the length turn nearly all of them away.
bool is_condition_word(std::string_view word) {
  // OF has 2 letters and ALPHABETIC-LOWER 16; a longer word added to the list needs a higher
  // bound. The test also keeps `front` from an empty word.
  if (word.size() < 2 || word.size() > 16) return false;
  return std::ranges::any_of(condition_words, [&](std::string_view known) {
    return known.size() == word.size() && known.front() == word.front() && known == word;
  });
}

// Calls `take` for each token from left to right, with true for a word, numbers included, and
// false for literals, operators and punctuation. Blanks and commas only separate: "A(1)>=5" gives
// A, (, 1, ), >= and 5. The tokens are views into `text` and live no longer than it does.
void each_token(std::string_view text, auto&& take) {
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (is_space(c) || c == ',') {
      ++i;
    } else if (is_quote(c)) {
      const auto end = text.find(c, i + 1);
      // A literal without its closing quote runs to the end of the text.
      const std::size_t stop = end == text.npos ? text.size() : end + 1;
      take(text.substr(i, stop - i), false);
      i = stop;
    } else if (c == '=' || c == '<' || c == '>') {
      std::size_t end = i + 1;
      while (end < text.size() && (text[end] == '=' || text[end] == '>')) ++end;
      take(text.substr(i, end - i), false);
      i = end;
    } else if (c == '(' || c == ')' || c == ':') {
      take(text.substr(i, 1), false);
      ++i;
    } else {
      // The character at `i` matched no branch above, so the word has at least one character and
      // the loop moves on.
      std::size_t end = i;
      while (end < text.size() && !is_space(text[end]) &&
             std::string_view("=<>():,").find(text[end]) == std::string_view::npos)
        ++end;
      take(text.substr(i, end - i), true);
      i = end;
    }
  }
}

// Words are put in upper case, but literals keep theirs, since case matters in their value.
std::vector<std::string> tokens_of(std::string_view text) {
  std::vector<std::string> tokens;
  each_token(text, [&](std::string_view token, bool word) {
    tokens.push_back(word ? ascii_upper(token) : std::string(token));
  });
  return tokens;
}

std::string normalized(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  each_token(text, [&](std::string_view token, bool word) {
    if (!out.empty()) out += ' ';
    // Marks where this token starts, so that only it is changed and earlier literals keep their
    // case: "a='x'" becomes "A = 'x'".
    const std::size_t at = out.size();
    out += token;
    if (word) std::transform(out.begin() + at, out.end(), out.begin() + at, to_upper);
  });
  return out;
}

}  // namespace fernwick

#include "parsers/source/directives.hpp"

#include "core/cursor.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

using enum Word;

// Works in place: tokens are read at `next_` and kept at `kept_`.
class Preparer {
 public:
  Preparer(std::vector<Token>& tokens, ParserHost& host) : tokens_(tokens), host_(host) {}

  std::vector<Directive> run() && {
    while (next_ < tokens_.size()) {
      check_interrupt();
      const Token& token = tokens_[next_];
      if (token.type == TokenType::Invalid) {
        report_invalid();
      } else if (token.type == TokenType::Comment && token.value.view().starts_with(">>")) {
        host_.add_warning(Text(
            concat("Compiler directive ", describe(token), at_line(token), " skipped: it is not supported")));
        ++next_;
      } else if (!in_exec_ && token.is(Copy, Replace)) {
        remove_directive();
      } else {
        follow(token);
        keep();
      }
    }
    tokens_.resize(kept_);
    if (!names_.empty()) demote_verbs();
    return std::move(directives_);
  }

 private:
  const Token& peek(std::size_t offset = 0) const {
    return next_ + offset < tokens_.size() ? tokens_[next_ + offset] : Cursor::no_token();
  }
  const Token& last_kept() const { return kept_ ? tokens_[kept_ - 1] : Cursor::no_token(); }

  void keep() {
    if (kept_ != next_) tokens_[kept_] = std::move(tokens_[next_]);
    ++kept_;
    ++next_;
  }

  void follow(const Token& token) {
    if (token.type == TokenType::DivisionName) {
      in_procedure_ = token.is(Procedure);
      in_exec_ = false;
    } else if (token.is(Exec, EndExec)) {
      in_exec_ = token.is(Exec);
      if (in_exec_ && peek(1).is(Sql, Sqlims) && peek(2).is(Include))
        note("EXEC SQL INCLUDE", {kept_, peek(3).text(), token.location.line()});
    } else if (role_of(token.word) == Role::SoftVerb && !in_exec_ && is_used_as_name(token) &&
               !is_one_of(token.word, names_)) {
      names_.push_back(token.word);
    }
  }

  bool is_used_as_name(const Token& token) const {
    const Token& before = last_kept();
    if (!in_procedure_) return before.type == TokenType::LevelNumber || before.is(Fd, Sd, Select);
    // A lone COMMIT or ROLLBACK is a whole sentence, wherever it stands; only a reference shows it to be a
    // paragraph.
    if (token.is(Commit, Rollback))
      return before.is(Thru, Through, To) || (before.is(Perform) && peek(1).is(Period, Thru, Through));
    return before.is(Period) && peek(1).is(Period, Section);
  }

  void demote_verbs() {
    for (Token& token : tokens_) {
      if (is_one_of(token.word, names_)) token.word = None;
    }
  }

  void report_invalid() {
    Token& token = tokens_[next_];
    const std::string_view text = token.value;
    const std::size_t quote = text.substr(0, 3).find_first_of("'\"");
    if (quote == text.npos) {
      host_.error(concat("Unexpected text ", describe(token)), token.location);
      ++next_;
      return;
    }
    // As a literal it costs the statement around it nothing more.
    host_.error("The literal is not closed", token.location);
    token.type = TokenType::StringLiteral;
    token.value = Text(text.substr(quote + 1));
    keep();
  }

  void note(std::string_view what, Directive directive) {
    host_.add_warning(Text(concat(what, directive.member.is_none() ? "" : " ", directive.member, " at line ",
                                  directive.line, " is not expanded")));
    directives_.push_back(std::move(directive));
  }

  // A name or a literal; in a name such as CUSTOMER.cpy the period ends nothing.
  Text read_text_name() {
    if (!peek() || peek().is(Period)) return ""_t;
    std::string name(tokens_[next_++].value);
    for (; peek().is(Period) && peek(1) && !peek(1).follows_blank; next_ += 2)
      name += concat('.', peek(1).value);
    return Text(name);
  }

  // COPY member [{OF | IN} library] [SUPPRESS] [REPLACING ...] . | REPLACE ... .
  void remove_directive() {
    const Token& first = tokens_[next_++];
    Directive directive{.position = kept_, .line = first.location.line()};
    if (first.is(Copy)) {
      directive.member = read_text_name();
      if (peek().is(Of, In) && ++next_) read_text_name();
      next_ += peek().is(Suppress);
    }
    if (first.is(Replace) || peek().is(Replacing)) {
      for (bool in_pseudo_text = false; peek() && (in_pseudo_text || !peek().is(Period)); ++next_) {
        in_pseudo_text ^= peek().is(PseudoText);
        if (peek().type == TokenType::Identifier) directive.words.push_back(peek().text());
      }
      if (!peek()) host_.error(concat(text_of(first.word), " has no end"), first.location);
    }
    note(text_of(first.word), std::move(directive));

    // The period is the directive's own. But where the member would have finished an entry, as in
    // `01 REC COPY RECORD1.`, it has to stand in for the member's.
    if (peek().is(Period) && (in_procedure_ || !last_kept() || last_kept().is(Period))) ++next_;
  }

  std::vector<Token>& tokens_;
  ParserHost& host_;
  std::size_t next_ = 0, kept_ = 0;
  bool in_exec_ = false, in_procedure_ = false;
  std::vector<Directive> directives_;
  std::vector<Word> names_;
};

}  // namespace

std::vector<Directive> prepare_tokens(std::vector<Token>& tokens, ParserHost& host) {
  return Preparer(tokens, host).run();
}

}  // namespace fernwick

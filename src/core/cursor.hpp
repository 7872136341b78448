#pragma once

#include <memory>
#include <span>

#include "core/lexeme_cursor.hpp"

namespace fernwick {

/// How C++ reads an `ILexemeCursor`: straight from the vector of a `LexemeCursor` that has one, and by
/// calling the methods of any other. A token that it hands out stays valid as long as this view.
class Cursor {
 public:
  explicit Cursor(nb::handle object);
  ~Cursor();

  /// Lets a temporary be passed on: `parser.parse(*Cursor(object))`.
  Cursor& operator*() { return *this; }

  nb::handle object() const { return object_; }

  /// What stands outside the tokens: it is false, and has no text.
  static const Token& no_token();

  const Token& peek(std::ptrdiff_t offset = 0) {
    const std::size_t index = *position_ + static_cast<std::size_t>(offset);
    return index < tokens_.size() ? tokens_[index] : peek_outside(offset);
  }

  /// Raises `UnexpectedEndOfInput` at the end.
  const Token& consume() { return *position_ < tokens_.size() ? tokens_[(*position_)++] : consume_outside(); }

  void skip_filler() {
    while (peek().is_filler()) consume();
  }

  /// `peek`, counting only the tokens that are not filler.
  const Token& peek_past_filler(int distance = 0) {
    std::ptrdiff_t offset = 0;
    while (peek(offset).is_filler() || distance-- > 0) ++offset;
    return peek(offset);
  }

  /// The last token consumed that is not filler.
  const Token& previous();

  /// A place to come back to with `consumed`, which gives the tokens from there up to the present mark.
  std::size_t mark() const { return *position_; }
  const Token& consumed(std::size_t mark) const;

  /// The `ParseContext` or whatever stands in for it; None without one.
  Any context() const { return native_ ? native_->context : attribute_of(object_, "context"_t); }
  /// What the owner of the cursor has attached as `_registry`.
  Any registry() const { return native_ ? native_->registry : attribute_of(object_, "_registry"_t); }

  /// What the statements that are open around the cursor need their nested statements to know.
  struct Scope {
    int depth = 0;
    Word handler = Word::None;     ///< The kind of handler whose body this is, unless it is a NOT phrase.
    Word terminator = Word::None;  ///< Of the statement that owns that handler.
  };
  Scope scope;

 private:
  struct Foreign;

  const Token& peek_outside(std::ptrdiff_t offset);
  const Token& consume_outside();

  nb::object object_;
  LexemeCursor* native_ = nullptr;
  std::unique_ptr<Foreign> foreign_;
  std::span<const Token> tokens_;  ///< Empty for a foreign cursor.
  std::size_t* position_;
};

}  // namespace fernwick

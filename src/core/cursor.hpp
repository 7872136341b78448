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

  /// Outside the tokens, one that is false and has no text.
  const Token& peek(std::ptrdiff_t offset = 0) {
    const std::size_t index = *position_ + static_cast<std::size_t>(offset);
    return index < tokens_.size() ? tokens_[index] : peek_outside(offset);
  }

  /// Raises `UnexpectedEndOfInput` at the end.
  const Token& consume() { return *position_ < tokens_.size() ? tokens_[(*position_)++] : consume_outside(); }

  void skip_filler() {
    while (peek().is_filler()) consume();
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

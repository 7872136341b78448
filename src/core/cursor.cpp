/*
 * Supplies the slow paths behind the inline reads of `Cursor`. A `LexemeCursor` with its own
 * tokens is read through a span and a pointer to its position, so C++ and Python move together.
 * Any other cursor is asked through its Python methods, and `Foreign` keeps the tokens converted
 * from its answers.
 */
#include "core/cursor.hpp"

#include <unordered_map>

namespace fernwick {

const Token& Cursor::no_token() {
  static const Token& none = *new Token;
  return none;
}

struct Cursor::Foreign {
  struct Seen {
    nb::object object;
    Token token;
  };
  // The kept object stops its address from being reused as a key, and map nodes do not move, so
  // pointers in `consumed` stay good.
  std::unordered_map<PyObject*, Seen> seen;
  std::vector<const Token*> consumed;
  std::size_t consumed_count = 0;

  const Token& convert(const nb::object& object) {
    if (object.is_none()) return no_token();
    auto found = seen.find(object.ptr());
    if (found == seen.end()) found = seen.emplace(object.ptr(), Seen{object, token_from(object)}).first;
    return found->second.token;
  }
};

Cursor::Cursor(nb::handle object) : object_(nb::borrow(object)) {
  if (auto* cursor = as<LexemeCursor>(object); cursor && !cursor->own.empty()) {
    native_ = cursor;
    tokens_ = cursor->own;
    position_ = &cursor->position;
  } else {
    foreign_ = std::make_unique<Foreign>();
    position_ = &foreign_->consumed_count;
  }
}

Cursor::~Cursor() = default;

const Token& Cursor::peek_outside(std::ptrdiff_t offset) {
  if (native_ || (offset == 0 && truthy(call_method(object_, "is_empty"_t)))) return no_token();
  return foreign_->convert(call_method(object_, "peek"_t, offset));
}

const Token& Cursor::consume_outside() {
  // At its end our own cursor raises the error too.
  const nb::object taken = call_method(object_, "consume"_t);
  const Token& token = foreign_->convert(taken);
  foreign_->consumed.push_back(&token);
  // Serves as the position, so `mark` indexes `consumed`.
  ++foreign_->consumed_count;
  return token;
}

const Token& Cursor::previous() {
  std::ptrdiff_t offset = -1;
  while (peek(offset).is_filler()) --offset;
  return peek(offset);
}

const Token& Cursor::consumed(std::size_t mark) const {
  return native_ ? tokens_[mark] : *foreign_->consumed[mark];
}

}  // namespace fernwick

#pragma once

#include "core/cursor.hpp"
#include "core/host.hpp"

// What every statement parser may ask about the tokens and about its surroundings.
namespace fernwick {

/// Whether the token begins another statement, or belongs to one around this one.
bool is_statement_boundary(const Token& token);

/// Whether the name at the cursor heads the next paragraph or section, although no period came before it.
bool looks_like_paragraph_boundary(Cursor& cursor);
void warn_paragraph_boundary_swallowed(Cursor& cursor);

/// Null when no parser takes the statement at the cursor, or the cursor knows of no parsers.
OptRef<ASTNode> try_parse_nested_statement(Cursor& cursor);

/// `context` may be None; then nobody hears of it.
void report_parse_error(const Any& context, std::string_view message, const Location& location);

/// The host of the cursor's context, when it is ours.
Ref<ParserHost> own_host(const Cursor& cursor);

/// Verbs of other dialects and of retired features, for which there is no parser.
inline constexpr Word unsupported_verbs[] = {
    Word::Chain,   Word::Disable,  Word::Enable,    Word::Enter,    Word::Examine, Word::Execute,
    Word::Exhibit, Word::Goto,     Word::Initiate,  Word::Note,     Word::Purge,   Word::Raise,
    Word::Ready,   Word::Receive,  Word::Recover,   Word::Reset,    Word::Resume,  Word::Send,
    Word::Service, Word::Suppress, Word::Terminate, Word::Transform};

/// The warning for what is passed over from this token on.
std::string skipped_content_message(const Token& token);

}  // namespace fernwick

#pragma once

#include <cstddef>

/// Every bound that keeps hostile input from exhausting the stack, the memory or the caller's patience.
namespace fernwick::limits {

/// Levels of nested statements, parentheses or chained operators that the parser accepts.
inline constexpr int nesting = 1'000;

/// Names that the parser accepts in the lists of one statement, whose node looks each up among the others.
inline constexpr std::size_t list_length = 4'096;

/// Nested `DepthGuard`s before `RecursionError`. Leaves room for any tree that the parser accepts.
inline constexpr int recursion = 10'000;

/// Bytes of the thread's stack that recursion leaves free, for the interpreter and for unwinding.
inline constexpr std::size_t stack_reserve = 96 * 1024;

/// Steps down to a child that has another parent before a walk takes the tree for a cycle.
inline constexpr int stray_links = 1'000;

/// Levels of nested statements before a walk over their lists takes them for a cycle.
inline constexpr std::size_t statement_depth = 1'000'000;

/// Alternatives of one condition that constraint extraction spells out before it gives up on the arm: a
/// conjunction of n two-way disjunctions has 2 to the n of them.
inline constexpr std::size_t condition_variants = 4'096;
/// Conjuncts of all those alternatives together, which bounds the work and the size of the report.
inline constexpr std::size_t condition_conjuncts = 65'536;

/// Nested deallocations before the rest of a tree is put aside and freed in a loop.
inline constexpr int nested_frees = 40;

/// States of the flow analysis's walk through the procedures before it stops telling apart the PERFORM ranges
/// that control runs in, and so finds no fewer procedures reachable but may find more.
inline constexpr std::size_t flow_states = 4'000'000;

/// Units of work (statements met, PERFORMs, violations listed again) after which the check of file order
/// lists each violation once and stops repeating PERFORM ranges it has run before. Ordinary programs take a
/// few thousand.
inline constexpr std::size_t file_order_work = 200'000;

/// PERFORM ranges that a run of one may try, beyond which the check of file order no longer reuses its
/// effect where other ranges run around it. Keeps the comparison of runs cheap.
inline constexpr std::size_t file_order_reused_ranges = 256;

/// Rounds of a long loop between two looks for Ctrl-C.
inline constexpr unsigned interrupt_interval = 4'096;

}  // namespace fernwick::limits

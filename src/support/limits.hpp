#pragma once

#include <cstddef>

/// Every bound that keeps hostile input from exhausting the stack, the memory or the caller's patience.
namespace fernwick::limits {

/// Levels of nested statements, parentheses or chained operators that the parser accepts.
inline constexpr int nesting = 1'000;

/// Tokens that the parser looks ahead for the terminator that decides whose a conditional phrase is. A
/// sentence longer than this gives the phrase to the statement around.
inline constexpr std::size_t phrase_lookahead = 20'000;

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

/// Units of work (statements met, PERFORMs, ranges compared) after which the check of file order stops and
/// says that it is incomplete: this many, or as many for each statement of the program, whichever is more.
/// A statement is met again each time what its files may be grows, and in each state a PERFORM brings;
/// ordinary programs take a few for each.
inline constexpr std::size_t file_order_work = 200'000;
inline constexpr std::size_t file_order_work_per_statement = 64;

/// PERFORM ranges that a run of one may try, beyond which the check of file order no longer reuses its
/// effect where other ranges run around it. Keeps the comparison of runs cheap.
inline constexpr std::size_t file_order_reused_ranges = 256;
/// Runs of one range from one state of its files, each from what else the paths knew, that the check of file
/// order remembers to take over.
inline constexpr std::size_t file_order_runs_kept = 32;

/// Ways through the program, each with its own state of the files, that the check of file order keeps apart
/// at one point. Past it they are taken together: a file is then any of the states it has on them, and a
/// rule counts as broken only where it is broken in all of those.
inline constexpr std::size_t file_order_paths = 32;
/// Facts about data items that one way through the program remembers (an item's value, a condition's
/// outcome); a new one pushes out the oldest.
inline constexpr std::size_t file_order_facts = 16;
/// Values that a fact may say an item does not hold, beyond which it is forgotten.
inline constexpr std::size_t file_order_fact_values = 64;
/// Items whose VALUE clause the check of file order takes for known until something writes them.
inline constexpr std::size_t file_order_initial_values = 512;
/// Words of a condition written as text (a WHEN of EVALUATE TRUE) that are read one by one; a longer one is
/// taken as a whole, which only the same text tests the same.
inline constexpr std::size_t file_order_condition_words = 64;

/// Edges to called programs that the flow graph takes from the possible values of dynamic CALLs. Past it, a
/// dynamic CALL has one edge, to its data name, as when its values are unknown: a program that moves n
/// names into the data name of n CALLs would otherwise have n squared of them.
inline constexpr std::size_t dynamic_call_edges = 10'000;

/// Values that the analysis of dynamic CALLs copies into the lists of the CALLs, together. Each CALL has a
/// list of its own; past it, the CALLs on one name share one, since n CALLs on a name of n values would
/// otherwise hold n squared of them.
inline constexpr std::size_t dynamic_call_values = 1'000'000;

/// CALL lines that a flowchart draws as the report lists them, repeats included. Past it, a chart draws one
/// line for each source, program and type of CALL.
inline constexpr std::size_t chart_call_lines = 10'000;

/// Procedures that the edges of the flow graph list as the members of their PERFORM ranges, together. Past
/// it, an edge of a range keeps its two ends and lists no members: a chain of n ranges that each run to the
/// last paragraph would otherwise list n squared of them.
inline constexpr std::size_t range_members = 1'000'000;

/// Rounds of a long loop between two looks for Ctrl-C.
inline constexpr unsigned interrupt_interval = 4'096;

}  // namespace fernwick::limits

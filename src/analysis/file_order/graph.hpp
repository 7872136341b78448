#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// Which PERFORM ranges can lead back to one another.
namespace fernwick {

/// The strongly connected parts of the graph in which a range leads to each of its paragraphs, and a
/// paragraph to each range it PERFORMs and each paragraph it goes to. A range that is running can be met
/// again inside another only when both lie in one part. `performed_from[p]` holds the ranges, by number,
/// that paragraph `p` PERFORMs, `jumps[p]` the paragraphs it goes to; `ranges` the first and last
/// paragraph of each. Gives the part of each range, or nothing when the graph would have more than
/// `edge_limit` edges.
std::vector<int> range_components(const std::vector<std::vector<int>>& performed_from,
                                  const std::vector<std::vector<int>>& jumps,
                                  const std::vector<std::pair<int, int>>& ranges, std::size_t edge_limit);

}  // namespace fernwick

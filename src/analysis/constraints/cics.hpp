#pragma once

#include <optional>
#include <string_view>

// What the CICS translator puts in place of DFHRESP(name) before the compiler sees the program.
namespace fernwick {

/// The RESP value of a CICS condition, by its name in upper case; none for a name that CICS does not know.
std::optional<int> response_value(std::string_view condition);

}  // namespace fernwick

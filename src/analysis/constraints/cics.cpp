/*
 * Looks up the number that stands for a CICS condition name in a constant table of name and value
 * pairs. The search compares names exactly and stops at the first match, so the order of the rows
 * does not affect the result as long as names stay unique. The numbers have gaps, such as 51
 * followed by 53, so a value has to be written out in its row and cannot be derived from the row's
 * position.
 */
#include "analysis/constraints/cics.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace fernwick {
namespace {

using Response = std::pair<std::string_view, int>;

// clang-format off
constexpr auto responses = std::to_array<Response>({
    {"NORMAL", 0}, {"ERROR", 1}, {"RDATT", 2}, {"WRBRK", 3}, {"EOF", 4}, {"EODS", 5}, {"EOC", 6},
    {"INBFMH", 7}, {"ENDINPT", 8}, {"NONVAL", 9}, {"NOSTART", 10}, {"TERMIDERR", 11}, {"FILENOTFOUND", 12},
    {"NOTFND", 13}, {"DUPREC", 14}, {"DUPKEY", 15}, {"INVREQ", 16}, {"IOERR", 17}, {"NOSPACE", 18},
    {"NOTOPEN", 19}, {"ENDFILE", 20}, {"ILLOGIC", 21}, {"LENGERR", 22}, {"QZERO", 23}, {"SIGNAL", 24},
    {"QBUSY", 25}, {"ITEMERR", 26}, {"PGMIDERR", 27}, {"TRANSIDERR", 28}, {"ENDDATA", 29}, {"INVTSREQ", 30},
    {"EXPIRED", 31}, {"RETPAGE", 32}, {"RTEFAIL", 33}, {"RTESOME", 34}, {"TSIOERR", 35}, {"MAPFAIL", 36},
    {"INVERRTERM", 37}, {"INVMPSZ", 38}, {"IGREQID", 39}, {"OVERFLOW", 40}, {"INVLDC", 41}, {"NOSTG", 42},
    {"JIDERR", 43}, {"QIDERR", 44}, {"NOJBUFSP", 45}, {"DSSTAT", 46}, {"SELNERR", 47}, {"FUNCERR", 48},
    {"UNEXPIN", 49}, {"NOPASSBKRD", 50}, {"NOPASSBKWR", 51}, {"SYSIDERR", 53}, {"ISCINVREQ", 54},
    {"ENQBUSY", 55}, {"ENVDEFERR", 56}, {"IGREQCD", 57}, {"SESSIONERR", 58}, {"SYSBUSY", 59},
    {"SESSBUSY", 60}, {"NOTALLOC", 61}, {"CBIDERR", 62}, {"INVEXITREQ", 63}, {"INVPARTNSET", 64},
    {"INVPARTN", 65}, {"PARTNFAIL", 66}, {"USERIDERR", 69}, {"NOTAUTH", 70}, {"VOLIDERR", 71},
    {"SUPPRESSED", 72}, {"RESIDERR", 75}, {"NOSPOOL", 80}, {"TERMERR", 81}, {"ROLLEDBACK", 82}, {"END", 83},
    {"DISABLED", 84}, {"ALLOCERR", 85}, {"STRELERR", 86}, {"OPENERR", 87}, {"SPOLBUSY", 88}, {"SPOLERR", 89},
    {"NODEIDERR", 90}, {"TASKIDERR", 91}, {"TCIDERR", 92}, {"DSNNOTFOUND", 93}, {"LOADING", 94},
    {"MODELIDERR", 95}, {"OUTDESCRERR", 96}, {"PARTNERIDERR", 97}, {"PROFILEIDERR", 98},
    {"NETNAMEIDERR", 99}, {"LOCKED", 100}, {"RECORDBUSY", 101}, {"UOWNOTFOUND", 102},
    {"UOWLNOTFOUND", 103}, {"LINKABEND", 104}, {"CHANGED", 105}, {"PROCESSBUSY", 106},
    {"ACTIVITYBUSY", 107}, {"PROCESSERR", 108}, {"ACTIVITYERR", 109}, {"CONTAINERERR", 110},
    {"EVENTERR", 111}, {"TOKENERR", 112}, {"NOTFINISHED", 113}, {"POOLERR", 114}, {"TIMERERR", 115},
    {"SYMBOLERR", 116}, {"TEMPLATERR", 117}, {"NOTSUPERUSER", 118},
});
// clang-format on

}  // namespace

// The name must arrive in upper case and without blanks around it: "NOTFND" gives 13, while
// "notfnd" gives none.
std::optional<int> response_value(std::string_view condition) {
  const auto found = std::ranges::find(responses, condition, &Response::first);
  // NORMAL has the value 0, which is still a present result. Callers must therefore test whether
  // the optional holds a value, not whether the number is nonzero.
  return found == responses.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace fernwick

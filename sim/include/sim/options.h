// Options of the simulated machine, read from the environment (VELKOR_SIM_*),
// and the numbers of control commands.
//
// An option that is unset takes its default. Any other value must be one the
// option accepts: otherwise the program ends at once with status 2 and a
// message that names the variable, its value and what it accepts. A run on a
// value the user did not ask for (a default put in its place, a channel that
// silently is not there) would mislead more than no run. The readers may run
// before main (models read their options when they are built) and from any
// thread.
#ifndef SIM_OPTIONS_H
#define SIM_OPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

namespace sim {

// Ends the program: "sim: NAME=VALUE: WHY", status 2.
[[noreturn]] void refuseOption(const char* name, const std::string& value, const std::string& why);

// A whole number from lo to hi: decimal digits with an optional minus sign,
// nothing before or after them.
bool parseWhole(const std::string& text, long lo, long hi, long& value);

// `meaning` names what the option sets, for the message ("the time scale").
long wholeOption(const char* name, long fallback, long lo, long hi, const char* meaning);
// The index of the value in `choices`.
size_t choiceOption(const char* name, size_t fallback, const std::vector<std::string>& choices, const char* meaning);
// 0 or off, 1 or on.
bool switchOption(const char* name, bool fallback, const char* meaning);
// A comma-separated list of members of `members`: bit i for members[i].
unsigned setOption(const char* name, const std::vector<std::string>& members, const char* meaning);
// A path of at most maxLength bytes whose directory exists; "" when unset or
// empty. The caller opens it and refuses it with its own reason when that
// fails.
std::string pathOption(const char* name, size_t maxLength, const char* meaning);

} // namespace sim

#endif

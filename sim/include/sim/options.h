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
//
// The options are the table in options.cpp; every reader here takes its name
// from there. A VELKOR_SIM_ variable that is no option is refused at boot too,
// with the closest option named: a mistyped name would otherwise be a default
// the user did not ask for. One that no model of this image reads (an SD card
// for a board without one) is named in one warning line and ignored.
#ifndef SIM_OPTIONS_H
#define SIM_OPTIONS_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace sim {

// Ends the program: "sim: NAME=VALUE: WHY", status 2.
[[noreturn]] void refuseOption(const char* name, const std::string& value, const std::string& why);

// The value as given, nullptr when unset: for an option with a syntax of its
// own, which the caller refuses with refuseOption.
const char* textOption(const char* name);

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

// The options a model reads, declared at namespace scope in the model's file:
// an image links that file only when it has the model, so what the image
// links tells which options it reads.
struct ModelOptions {
    ModelOptions(std::initializer_list<const char*> names);
};

// At boot: refuses a VELKOR_SIM_ variable that is no option, and names in
// one warning line the options that no model of this image reads.
void checkEnvironment();

} // namespace sim

#endif

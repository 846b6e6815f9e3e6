// Options of the simulated machine. See options.h.
#include "sim/options.h"

#include "sim/sim.h"

#include "VelkorHost.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

// Every table name starts with this, and checkEnvironment checks only environment names that start
// with it.
constexpr const char* kPrefix = "VELKOR_SIM_";

// Every option of every model (docs/simulator.md lists them).
constexpr const char* kOptions[] = {
    "VELKOR_SIM_CONTROL",  "VELKOR_SIM_TIMESCALE", "VELKOR_SIM_TICKS",   "VELKOR_SIM_CONSOLE",
    "VELKOR_SIM_IOE_FAIL", "VELKOR_SIM_HTTP_PORT", "VELKOR_SIM_DHCP",    "VELKOR_SIM_CABLE",
    "VELKOR_SIM_SD",       "VELKOR_SIM_SD_LATE",   "VELKOR_SIM_SD_FAIL", "VELKOR_SIM_RTC",
    "VELKOR_SIM_SEMIHOST_INPUT",
};

// Exact and case-sensitive, unlike the distance used for suggestions.
bool isOption(const std::string& name) {
    return std::any_of(std::begin(kOptions), std::end(kOptions), [&](const char* o) { return name == o; });
}

// A model that reads or declares a name not in the table is a slip of ours.
void requireOption(const char* name) {
    // Aborts on the first read or declaration of a name missing from the table, instead of reading
    // a variable that checkEnvironment never checks.
    if (isOption(name)) return;
    std::fprintf(stderr, "sim: %s is not in the table of options\n", name);
    std::abort();
}

// Models declare their options before main, in any order.
std::vector<std::string>& readByModels() {
    // A function-local static is built on first use, so ModelOptions constructors running before
    // main in other files still find it constructed.
    static std::vector<std::string> names;
    return names;
}

// Levenshtein distance, case-insensitive: a name typed in lower case is
// still closest to its option.
size_t edits(const std::string& a, const std::string& b) {
    // Keeps one row of the distance table: after pass i, row[j] is the distance between the first
    // i characters of a and the first j of b.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // Only a's character is upper-cased: the table names are all upper case, so
            // "velkor_sim_rtc" is 0 edits from "VELKOR_SIM_RTC".
            const bool same = std::toupper(static_cast<unsigned char>(a[i - 1])) == b[j - 1];
            // The three moves are dropping a's character (row[j] + 1), inserting b's (row[j - 1] +
            // 1), or matching or replacing (diagonal + 0 or 1).
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            // 'above' held row[j] from before this pass, which is the next column's diagonal.
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Ties go to the earlier table entry, since min_element keeps the first smallest;
// "VELKOR_SIM_TICK" gets VELKOR_SIM_TICKS at distance 1.
const char* closestOption(const std::string& name) {
    return *std::min_element(std::begin(kOptions), std::end(kOptions),
                             [&](const char* x, const char* y) { return edits(name, x) < edits(name, y); });
}

std::string joined(const std::vector<std::string>& words) {
    std::string s;
    // Yields "a", "a or b", or "a, b or c"; {"0","1","off","on"} becomes "0, 1, off or on".
    for (size_t i = 0; i < words.size(); ++i) s += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return s;
}

size_t indexOf(const std::vector<std::string>& choices, const std::string& word) {
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == word) return i;
    // choices.size() is the not-found result that callers test for.
    return choices.size();
}

} // namespace

// Prints "sim: NAME=VALUE: why", then calls OShostExit with status 2.
void refuseOption(const char* name, const std::string& value, const std::string& why) {
    std::fprintf(stderr, "sim: %s=%s: %s\n", name, value.c_str(), why.c_str());
    OShostExit(2);
}

bool parseWhole(const std::string& text, long lo, long hi, long& value) {
    // Index of the first digit: 1 after a leading minus, except for a lone "-", whose minus then
    // fails the digit check; "+5" and " 5" are refused.
    const size_t digits = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) return false;
    // strtol sets ERANGE on overflow but never clears errno, so a 20-digit number is rejected only
    // because errno starts at zero.
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    // Both bounds are inclusive.
    if (errno != 0 || v < lo || v > hi) return false;
    value = v;
    return true;
}

const char* textOption(const char* name) {
    requireOption(name);
    return std::getenv(name);
}

// An unset variable returns the fallback without a range check; with lo 0 and hi 10, "11" is
// refused as not "from 0 to 10".
long wholeOption(const char* name, long fallback, long lo, long hi, const char* meaning) {
    const char* text = textOption(name);
    if (text == nullptr) return fallback;
    long v = 0;
    if (!parseWhole(text, lo, hi, v))
        refuseOption(name, text,
                     std::string(meaning) + " must be a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi));
    return v;
}

// Returns the value's index in choices; matching is exact, so "ON" is refused when "on" is listed.
size_t choiceOption(const char* name, size_t fallback, const std::vector<std::string>& choices, const char* meaning) {
    const char* text = textOption(name);
    if (text == nullptr) return fallback;
    const size_t i = indexOf(choices, text);
    if (i == choices.size()) refuseOption(name, text, std::string(meaning) + " must be " + joined(choices));
    return i;
}

bool switchOption(const char* name, bool fallback, const char* meaning) {
    // The choices are ordered so that odd indices mean on ("1" is 1, "on" is 3), and a true
    // fallback maps to 1.
    return choiceOption(name, fallback ? 1 : 0, {"0", "1", "off", "on"}, meaning) % 2 == 1;
}

// Bit i stands for members[i]; with members {"a","b","c"}, "c,a" gives 5, a repeated member sets
// the same bit again, and an unset variable gives 0.
unsigned setOption(const char* name, const std::vector<std::string>& members, const char* meaning) {
    const char* text = textOption(name);
    if (text == nullptr) return 0;
    unsigned bits = 0;
    const std::string s = text;
    // Runs while at <= size, so the empty item after a trailing comma, or an empty value, is still
    // checked and refused.
    for (size_t at = 0; at <= s.size();) {
        size_t end = s.find(',', at);
        if (end == std::string::npos) end = s.size();
        const size_t i = indexOf(members, s.substr(at, end - at));
        if (i == members.size())
            refuseOption(name, s, std::string(meaning) + " must be a comma-separated list of " + joined(members));
        bits |= 1u << i;
        // Steps past the comma; after the last item at becomes size + 1 and the loop ends.
        at = end + 1;
    }
    return bits;
}

std::string pathOption(const char* name, size_t maxLength, const char* meaning) {
    const char* text = textOption(name);
    // Unset and empty both give "".
    if (text == nullptr || *text == '\0') return "";
    const std::string path = text;
    if (path.size() > maxLength)
        refuseOption(name, path,
                     std::string(meaning) + " must be a path of at most " + std::to_string(maxLength) + " bytes");
    const size_t slash = path.rfind('/');
    // "out.png" gives ".", "/x" gives "/", and "a/b/c" gives "a/b"; only this parent directory
    // must exist, not the file.
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        refuseOption(name, path, std::string(meaning) + ": there is no directory " + dir);
    return path;
}

// Records each declared name for checkEnvironment, after checking that it is in the table.
ModelOptions::ModelOptions(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        requireOption(name);
        readByModels().push_back(name);
    }
}

// Meant to run after every ModelOptions is constructed. An unknown prefixed name ends the run with
// a suggestion; a known name no model declared only draws a warning.
void checkEnvironment() {
    std::string unread;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.compare(0, std::strlen(kPrefix), kPrefix) != 0) continue;
        const size_t eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        // An entry without '=' gets an empty value.
        const std::string value = eq == std::string::npos ? "" : entry.substr(eq + 1);
        if (!isOption(name))
            refuseOption(name.c_str(), value,
                         std::string("no such option (did you mean ") + closestOption(name) + "?)");
        const std::vector<std::string>& read = readByModels();
        // Collects whole NAME=VALUE entries for the one warning line.
        if (std::find(read.begin(), read.end(), name) == read.end()) unread += (unread.empty() ? "" : ", ") + entry;
    }
    if (!unread.empty())
        std::fprintf(stderr, "sim: ignored, no model of this image reads it: %s\n", unread.c_str());
}

} // namespace sim

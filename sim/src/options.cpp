// Options of the simulated machine. See options.h.
#include "sim/options.h"

#include "sim/sim.h"

#include "VelkorHost.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace sim {
namespace {

std::string joined(const std::vector<std::string>& words) {
    std::string s;
    for (size_t i = 0; i < words.size(); ++i) s += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return s;
}

size_t indexOf(const std::vector<std::string>& choices, const std::string& word) {
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == word) return i;
    return choices.size();
}

} // namespace

void refuseOption(const char* name, const std::string& value, const std::string& why) {
    std::fprintf(stderr, "sim: %s=%s: %s\n", name, value.c_str(), why.c_str());
    OShostExit(2);
}

bool parseWhole(const std::string& text, long lo, long hi, long& value) {
    const size_t digits = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) return false;
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || v < lo || v > hi) return false;
    value = v;
    return true;
}

long wholeOption(const char* name, long fallback, long lo, long hi, const char* meaning) {
    const char* text = std::getenv(name);
    if (text == nullptr) return fallback;
    long v = 0;
    if (!parseWhole(text, lo, hi, v))
        refuseOption(name, text,
                     std::string(meaning) + " must be a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi));
    return v;
}

size_t choiceOption(const char* name, size_t fallback, const std::vector<std::string>& choices, const char* meaning) {
    const char* text = std::getenv(name);
    if (text == nullptr) return fallback;
    const size_t i = indexOf(choices, text);
    if (i == choices.size()) refuseOption(name, text, std::string(meaning) + " must be " + joined(choices));
    return i;
}

bool switchOption(const char* name, bool fallback, const char* meaning) {
    return choiceOption(name, fallback ? 1 : 0, {"0", "1", "off", "on"}, meaning) % 2 == 1;
}

unsigned setOption(const char* name, const std::vector<std::string>& members, const char* meaning) {
    const char* text = std::getenv(name);
    if (text == nullptr) return 0;
    unsigned bits = 0;
    const std::string s = text;
    for (size_t at = 0; at <= s.size();) {
        size_t end = s.find(',', at);
        if (end == std::string::npos) end = s.size();
        const size_t i = indexOf(members, s.substr(at, end - at));
        if (i == members.size())
            refuseOption(name, s, std::string(meaning) + " must be a comma-separated list of " + joined(members));
        bits |= 1u << i;
        at = end + 1;
    }
    return bits;
}

std::string pathOption(const char* name, size_t maxLength, const char* meaning) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return "";
    const std::string path = text;
    if (path.size() > maxLength)
        refuseOption(name, path,
                     std::string(meaning) + " must be a path of at most " + std::to_string(maxLength) + " bytes");
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        refuseOption(name, path, std::string(meaning) + ": there is no directory " + dir);
    return path;
}

} // namespace sim

// The shell's command line (the three passes and their quoting rules), its
// command table and dispatch, the help listing and the usage texts printed
// on wrong argument counts.
#include "sd_shell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

// The kernel is linked but never started here.
extern "C" void IdleTask(void) {}
extern "C" void TIMcallBack(void) {}

namespace {

struct Split {
    std::vector<std::string> args;
    std::string out;  // what the passes printed
};

// Tokenizes `line` in a 256-byte buffer that first held `before`, as the
// shell's CmdLine holds the previous line.
Split tokenize(const std::string& line, const std::string& before = std::string(255, 'X')) {
    // The buffer is zeroed, filled with `before` (255 X's by default, leaving only the last byte
    // zero), then overwritten with the line and its terminator. The bytes behind that terminator
    // therefore still hold the old text. `before`, and the line with its NUL, must each fit in
    // kLineSize.
    char buffer[kLineSize];
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, before.data(), before.size());
    std::memcpy(buffer, line.c_str(), line.size() + 1);
    // ShellTokenize is given kArgSlots as its capacity; the ten-argument case below expects a
    // twelve-word line to stop at ten.
    char* argv[kArgSlots];
    // Quote errors are printed, not returned, so stdout is captured to compare with
    // TokenCase::out.
    testing::internal::CaptureStdout();
    const int argc = ShellTokenize(buffer, argv, kArgSlots);
    Split s;
    s.out = testing::internal::GetCapturedStdout();
    // The argv entries point into the stack buffer, so each is copied to a string before the
    // buffer goes out of scope; the quote-error cases expect no words at all.
    for (int i = 0; i < argc; ++i) s.args.emplace_back(argv[i]);
    return s;
}

// One table row: `what` names the case in failure output, `line` is the typed text with backspaces
// and TABs as raw bytes, `args` the expected words and `out` the expected printed errors.
struct TokenCase {
    const char* what;
    const char* line;
    std::vector<std::string> args;
    const char* out;
};

// One error line per quote kind left open; when both are open the single-quote line comes first,
// as the "both quotes open" case shows.
const char kMissingSingle[] = "ERROR: Missing end quote '\n";
const char kMissingDouble[] = "ERROR: Missing end quote \"\n";

// Worked backspace case: in "cd  x\b\b\b\bls" the four backspaces erase x, both blanks and d,
// leaving c, and ls follows, giving the single word cls.
const TokenCase kTokenCases[] = {
    {"blanks around a command", "  ls  ", {"ls"}, ""},
    {"runs of blanks between arguments", "cp   a     b", {"cp", "a", "b"}, ""},
    {"a double-quoted argument keeps its blank", "cat \"my file\"", {"cat", "my file"}, ""},
    {"blanks inside quotes all stay", "cat  \"  a  b  \"", {"cat", "  a  b  "}, ""},
    {"single quotes group as well", "echo 'a b' c", {"echo", "a b", "c"}, ""},
    {"text right after a closing quote starts no argument", "'ab'cd x", {"ab", "x"}, ""},
    {"a backspace removes the character before it", "ab\bc", {"ac"}, ""},
    {"a backspace at the start is dropped", "\bls", {"ls"}, ""},
    {"backspaces remove blanks too", "cd  x\b\b\b\bls", {"cls"}, ""},
    {"a TAB is a blank", "cp\ta\t\tb", {"cp", "a", "b"}, ""},
    {"an empty line", "", {}, ""},
    {"blanks only", "    ", {}, ""},
    {"an open single quote", "cat 'abc", {}, kMissingSingle},
    {"a double quote inside single quotes opens its own argument", "cat 'it\"s'", {}, kMissingDouble},
    {"two double quotes in a row: the second is text", "cat \"\"", {}, kMissingDouble},
    {"both quotes open: single first", "x 'a \"b", {}, "ERROR: Missing end quote '\nERROR: Missing end quote \"\n"},
    {"ten arguments at most", "a b c d e f g h i j k l", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, ""},
    {"names keep their case", "HELP Ls", {"HELP", "Ls"}, ""},
};

// Found by argument-dependent lookup, so test names and failure messages show the case's label
// instead of its raw bytes.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.what; }

class TokenizeTest : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeTest, SplitsAsTheShellDoes) {
    const TokenCase& c = GetParam();
    // Runs with the default 255 X's behind the terminator, so every case also checks that no old
    // text leaks into the words.
    const Split s = tokenize(c.line);
    EXPECT_EQ(s.args, c.args) << c.what;
    EXPECT_EQ(s.out, c.out) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenizeTest, testing::ValuesIn(kTokenCases));

// A line ending in a closing quote ends there, whatever a longer earlier
// line left in the buffer behind the terminator.
TEST(Tokenize, ClosingQuoteAtTheEndIgnoresOldText) {
    // The nine-character line puts its NUL on the i of "something"; the rest of the old line, with
    // its two double quotes, stays behind it.
    const Split s = tokenize("cat \"q r\"", "rm something-long \"and more\" text");
    EXPECT_EQ(s.args, (std::vector<std::string>{"cat", "q r"}));
    EXPECT_EQ(s.out, "");
}

// ---- command table and dispatch ----

std::string run(const std::vector<std::string>& words, int* result = nullptr, int argc = -2) {
    std::vector<std::string> store = words;
    std::vector<char*> argv;
    for (std::string& w : store) argv.push_back(w.data());
    argv.push_back(nullptr);
    const CmdEntry* e = ShellFind(argv[0]);
    // A missing name is a test failure; returning early avoids calling through a null entry.
    EXPECT_NE(e, nullptr) << words[0];
    if (e == nullptr) return "";
    testing::internal::CaptureStdout();
    const int r = e->handler(argc == -2 ? static_cast<int>(words.size()) : argc, argv.data());
    if (result) *result = r;
    return testing::internal::GetCapturedStdout();
}

// The listing in table order, names padded to six columns; the closing help line is the "?" entry,
// which shares help's handler and prints under help's name.
const char kOneLineHelps[] =
    "cat   : Redirect a file to stdout or redirect stdin to a file\n"
    "cd    : Change directory\n"
    "chmod : Change a file / directory access modes\n"
    "cp    : Copy a file\n"
    "fmt   : Format a drive\n"
    "du    : Show disk usage\n"
    "help  : Help\n"
    "ls    : List the current directory contents\n"
    "mkdir : Make a new directory\n"
    "mnt   : Mount a drive\n"
    "mv    : Move / rename a file\n"
    "perf  : Throughput measurements\n"
    "pwd   : Show current directory\n"
    "rm    : Remove / delete a file\n"
    "rmdir : Remove / delete a directory\n"
    "umnt  : Unmount a drive\n"
    "help  : Help\n";

// Printed ahead of the listing only when help runs with a count of one, and alone when a named
// command is unknown.
const char kHelpUsage[] =
    "usage: help                       Show help for all commands\n"
    "       help cmd ...               Show help for specified commands\n";

TEST(CommandTable, NamesInSearchOrderWithQuestionMarkAsHelp) {
    const char* names[] = {"cat", "cd", "chmod", "cp", "fmt", "du", "help", "ls", "mkdir",
                           "mnt", "mv", "perf", "pwd", "rm", "rmdir", "umnt", "?"};
    // Index order is search order; kCommands must not exceed the 17 names listed.
    for (int i = 0; i < kCommands; ++i) EXPECT_STREQ(CommandLst[i].name, names[i]) << i;
    EXPECT_EQ(CommandLst[16].handler, CommandLst[6].handler);
    // Lookup is exact and case-sensitive: neither upper case nor a prefix matches, and a hit
    // returns the address of the table entry itself.
    EXPECT_EQ(ShellFind("HELP"), nullptr);
    EXPECT_EQ(ShellFind("Ls"), nullptr);
    EXPECT_EQ(ShellFind("l"), nullptr);
    EXPECT_EQ(ShellFind("ls"), &CommandLst[7]);
}

TEST(CommandTable, DispatchPrintsABlankLineOrTheUnknownName) {
    char name[] = "HELP";
    char* unknown[] = {name, nullptr};
    testing::internal::CaptureStdout();
    // An unknown name prints only the error, with no blank line before it.
    ShellDispatch(1, unknown);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: unknown command \"HELP\"\n");

    char q[] = "?", cd[] = "cd";
    char* known[] = {q, cd, nullptr};
    testing::internal::CaptureStdout();
    // For a known name ShellDispatch prints a blank line, then runs the handler, here help for cd;
    // run() has no such line because it calls handlers directly.
    ShellDispatch(2, known);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\ncd    : Change directory\n");
}

TEST(Help, Listings) {
    int r = -1;
    EXPECT_EQ(run({"help"}, &r), std::string(kHelpUsage) + "\n" + kOneLineHelps);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(run({"?"}, &r), std::string(kHelpUsage) + "\n" + kOneLineHelps);
    // A count of 100 over a one-word vector prints the listing without the usage and still returns
    // 0.
    EXPECT_EQ(run({"help"}, &r, 100), kOneLineHelps);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(run({"help", "?"}, &r), "help  : Help\n");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(run({"help", "perf"}, &r), "perf  : Throughput measurements\n");
    // Names are case-sensitive here too: an unknown name prints the usage and returns 1.
    EXPECT_EQ(run({"help", "Perf"}, &r), kHelpUsage);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(run({"help", "cp", "mv"}, &r), "");
    EXPECT_EQ(r, 0);
}

// A wrong-argument row: the words handed to the handler, all of them counted, and the exact text
// it must print.
struct UsageCase {
    std::vector<std::string> words;
    const char* out;
};

const char kCatUsage[] =
    "usage: cat  source_file           Output the file contents on the screen\n"
    "       cat <target_file           Output the file contents on the screen\n"
    "       cat >target_file           Write from terminal to the file\n"
    "                                  Terminate with EOF<CR>\n";
const char kChmodUsage[] =
    "usage: chmod -w file_name        Change a file / directory to read-only\n"
    "       chmod +w file_name        Change a file / directory to read-write\n";
const char kPerfUsage[] =
    "usage: perf                       Measure the read and write transfer rates\n"
    "       perf Nbytes BlkSize        Nbytes : file size to write then read\n"
    "                                  BlkSize: block size to use\n";

// Every row must make its handler return 1. A bare < or > counts as a missing file name, chmod
// takes only -w or +w, and mnt and umnt reject volumes 1 and -2 with their own error instead of
// the usage.
const UsageCase kUsageCases[] = {
    {{"cat"}, kCatUsage},
    {{"cat", ">"}, kCatUsage},
    {{"cat", "<"}, kCatUsage},
    {{"cat", "a", "b"}, kCatUsage},
    {{"cat", ">", "a", "b"}, kCatUsage},
    {{"cd"}, "usage: cd dir_name                Change directory to dir_name or up with dir_name=..\n"},
    {{"chmod", "-w"}, kChmodUsage},
    {{"chmod", "w", "file"}, kChmodUsage},
    {{"cp", "a"}, "usage: cp src_file dst_file       Copy the file src_file to dst_file\n"},
    {{"mv", "a", "b", "c"}, "usage: mv file_name new_name      Rename file_name to new_name\n"},
    {{"mkdir"}, "usage: mkdir dir_name             Make a new directory with the name dir_name\n"},
    {{"rm"}, "usage: rm file_name               Delete the file file_name\n"},
    {{"rmdir", "a", "b"}, "usage: rmdir dir_name             Delete the directory dirname\n"},
    {{"ls", "x"}, "usage: ls                         List the directory contents\n"},
    {{"pwd", "x"}, "usage: pwd                        Print the current working directory\n"},
    {{"mnt"}, "usage: mnt device                 Mount a file system device number\n"},
    {{"umnt"}, "usage: umnt device                Unmount a file system device number\n"},
    {{"fmt"}, "usage: fmt device                 Format the device\n"},
    {{"du", "0"}, "usage: du                         Show the disk usage\n"},
    {{"perf", "1M"}, kPerfUsage},
    {{"perf", "1k", "0"}, kPerfUsage},       // zero-byte blocks would never end
    {{"perf", "1k", "none"}, kPerfUsage},    // no digits converts to 0
    {{"mnt", "1"}, "ERROR: volume number must be 0 (only one file system available)\n"},
    {{"umnt", "-2"}, "ERROR: volume number must be 0 (only one file system available)\n"},
};

// Labels each parameterized case by its words, each followed by a blank.
void PrintTo(const UsageCase& c, std::ostream* os) {
    for (const std::string& w : c.words) *os << w << ' ';
}

class UsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, WrongArgumentsPrintTheUsageAndFail) {
    // Starts at -1 so a command missing from the table, for which run() never writes r, fails the
    // check for 1.
    int r = -1;
    EXPECT_EQ(run(GetParam().words, &r), GetParam().out) << GetParam().words[0];
    EXPECT_EQ(r, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsageTest, testing::ValuesIn(kUsageCases));

// A handler given a count smaller than the vector never reads past it.
TEST(Usage, HandlersReadNoArgumentAtOrBeyondTheCount) {
    int r = -1;
    // With a count of 1, "file" lies beyond the count and must be treated as absent, so cat prints
    // its usage.
    EXPECT_EQ(run({"cat", "file"}, &r, 1), kCatUsage);
    EXPECT_EQ(run({"chmod", "-w", "file"}, &r, 2), kChmodUsage);
    EXPECT_EQ(r, 1);
}

// An input string for ShellSize and the 32-bit value expected from it.
struct SizeCase {
    const char* text;
    uint32_t value;
};

TEST(PerfSize, DigitsThenOneUnitCharacter) {
    // Digits are read up to the first non-digit, then one k or K multiplies by 1024 and one m or M
    // by 1048576. Any other character, a second unit or a dot leaves the number as read, so 1.5M
    // gives 1 and 1kk gives 1024. A leading blank is skipped, and no digits give 0. 4095m is
    // 4293918720, the largest megabyte count that fits; 4096M is 2^32 and comes out as 0 in 32
    // bits.
    const SizeCase cases[] = {{"512", 512},     {"8k", 8192},  {"12K", 12288},     {"1M", 1048576},
                              {"2m", 2097152},  {"1.5M", 1},   {" 7k", 7168},      {"abc", 0},
                              {"3x", 3},        {"1kk", 1024}, {"4095m", 4293918720u}, {"4096M", 0}};
    for (const SizeCase& c : cases) EXPECT_EQ(ShellSize(c.text), c.value) << c.text;
}

} // namespace

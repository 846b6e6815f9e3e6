// The SD-card file shell: command line, command table and commands.
//
// The shell runs in one task ("A&E") on the debugger's console through the
// standard library (fgets on stdin, printf/puts/putchar on stdout). A line is
// edited, squeezed and split in place into at most kArgSlots arguments, and
// the first names a command of CommandLst.
//
// Handler convention: handler(argc, argv). argc < 0 prints the one-line help
// and returns 0 (argv may be null); otherwise argv[0] is the command name and
// argv[1..argc-1] its arguments. A wrong count prints the usage lines and
// returns 1, a failure prints one message and returns 1, success returns 0.
// No handler reads argv at or beyond argc.
#ifndef SD_SHELL_H
#define SD_SHELL_H

#include <stdint.h>

#include "ff.h"

struct CmdEntry {
    const char* name;
    int (*handler)(int argc, char* argv[]);
};

inline constexpr int kCommands = 17;
inline constexpr int kArgSlots = 10;
inline constexpr int kLineSize = 256;
inline constexpr int kPathSize = 512;

extern const CmdEntry CommandLst[kCommands];
extern char g_DirNowPath[kPathSize];
extern DIR g_Dir;
extern FATFS g_FileSys;

// ---- command line (shell_cmdline.cpp) ----
// One console line from stdin into line (kLineSize bytes) without its line
// feed (and a carriage return before it: terminals send CR LF); false at the
// end of input. A longer line is cut at kLineSize - 1 characters and the rest
// of it is discarded.
bool ShellReadLine(char* line);
// Pass 1: a backspace removes the last character kept, a TAB becomes a blank.
void ShellEdit(char* line);
// Pass 2: leading blanks go, runs of blanks outside quotes become one.
void ShellSqueeze(char* line);
// Pass 3: splits the line in place into arguments (quotes group blanks and
// are removed); at most `slots` are recorded. With a quote left open it
// prints "ERROR: Missing end quote ..." and returns 0.
int ShellSplit(char* line, char* argv[], int slots);
// All three passes.
int ShellTokenize(char* line, char* argv[], int slots);
// The first entry of CommandLst named exactly `name`, or null.
const CmdEntry* ShellFind(const char* name);
// Runs the command named by argv[0] (argc > 0), or reports it unknown.
void ShellDispatch(int argc, char* argv[]);

// ---- commands (shell_commands.cpp) ----
int cat(int argc, char* argv[]);
int cd(int argc, char* argv[]);
int chmod(int argc, char* argv[]);
int cp(int argc, char* argv[]);
int fmt(int argc, char* argv[]);
int du(int argc, char* argv[]);
int help(int argc, char* argv[]);
int ls(int argc, char* argv[]);
int mkdir(int argc, char* argv[]);
int mnt(int argc, char* argv[]);
int mv(int argc, char* argv[]);
int perf(int argc, char* argv[]);
int pwd(int argc, char* argv[]);
int rm(int argc, char* argv[]);
int rmdir(int argc, char* argv[]);
int umnt(int argc, char* argv[]);

// perf's size argument: decimal digits, then an optional k/K (x 1024) or
// m/M (x 1048576) right after them, in 32-bit arithmetic.
uint32_t ShellSize(const char* text);

#endif

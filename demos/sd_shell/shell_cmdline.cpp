// The shell's command line: the three in-place passes that turn a typed line
// into an argument vector, and the dispatch through CommandLst.
//
// The passes keep the shell's quoting rules exactly: in pass 2 each quote
// character toggles its own flag whatever the other says; in pass 3 an
// opening quote starts an argument at the next character, a closing quote
// ends it, and the character right after a quote is taken as text even when
// it is a quote itself.
#include "sd_shell.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr char kBackspace = 0x08;
constexpr char kTab = 0x09;
} // namespace

bool ShellReadLine(char* line) {
    if (fgets(line, kLineSize, stdin) == nullptr) return false;
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') {
        line[--n] = '\0';
    } else if (n == static_cast<size_t>(kLineSize) - 1) {
        char rest[64];  // the part that did not fit
        while (fgets(rest, sizeof rest, stdin) != nullptr && std::strchr(rest, '\n') == nullptr) {
        }
    }
    if (n > 0 && line[n - 1] == '\r') line[n - 1] = '\0';
    return true;
}

void ShellEdit(char* line) {
    int w = 0;
    for (int r = 0; line[r] != '\0'; ++r) {
        const char c = line[r];
        if (c == kBackspace) {
            if (w > 0) --w;
            continue;
        }
        line[w++] = c == kTab ? ' ' : c;
    }
    line[w] = '\0';
}

void ShellSqueeze(char* line) {
    bool single = false, dbl = false;
    char prev = ' ';
    int w = 0;
    for (int r = 0; line[r] != '\0'; ++r) {
        const char c = line[r];
        if (c == '\'') single = !single;
        if (c == '"') dbl = !dbl;
        if (c == ' ' && prev == ' ' && !single && !dbl) continue;
        line[w++] = c;
        prev = c;
    }
    line[w] = '\0';
}

int ShellSplit(char* line, char* argv[], int slots) {
    bool single = false, dbl = false;
    int argc = 0;
    char prev = '\0';
    const auto record = [&](int at) {
        if (argc < slots) argv[argc++] = &line[at];
    };
    int i = 0;
    while (line[i] != '\0') {
        bool* flag = line[i] == '\'' ? &single : (line[i] == '"' ? &dbl : nullptr);
        if (flag) {
            if (!*flag) {
                ++i;
                record(i);
                *flag = true;
            } else {
                line[i] = '\0';
                ++i;
                *flag = false;
            }
            if (line[i] == '\0') break;
        }
        if (!single && !dbl && line[i] == ' ') line[i] = '\0';
        if (prev == '\0' && !single && !dbl) record(i);
        prev = line[i];
        ++i;
    }
    if (single) {
        puts("ERROR: Missing end quote '");
        argc = 0;
    }
    if (dbl) {
        puts("ERROR: Missing end quote \"");
        argc = 0;
    }
    return argc;
}

int ShellTokenize(char* line, char* argv[], int slots) {
    ShellEdit(line);
    ShellSqueeze(line);
    return ShellSplit(line, argv, slots);
}

const CmdEntry* ShellFind(const char* name) {
    for (const CmdEntry& e : CommandLst)
        if (std::strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

void ShellDispatch(int argc, char* argv[]) {
    if (argc <= 0) return;
    const CmdEntry* e = ShellFind(argv[0]);
    if (e == nullptr) {
        printf("ERROR: unknown command \"%s\"\n", argv[0]);
        return;
    }
    printf("\n");  // a blank line between the command line and its output
    e->handler(argc, argv);
}

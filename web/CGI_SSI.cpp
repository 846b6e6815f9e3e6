// The web server's engine: handler registries, parameter parsing, SSI
// variables and the SSI expander. See CGI_SSI.h for the contract.
#include "CGI_SSI.h"

#include "HttpHead.h"
#include "PageStore.h"
#include "WebConsole.h"

#include "Velkor.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

HandlerSpec g_CGIspec[CGI_MAX_HANDLERS];
int g_nCGIspec;
HandlerSpec g_POSTspec[CGI_MAX_HANDLERS];
int g_nPOSTspec;
char* g_CGIparam[CGI_MAX_PARAMS];
char* g_CGIvalue[CGI_MAX_PARAMS];
SSIvar g_MyVars[SSI_MAX_VARS];
SSIupdater g_SSIupdateFct[SSI_MAX_UPDATERS];
int g_nSSIupd;

namespace {

constexpr size_t kTextMax = SSI_TEXT_SIZE - 1;
constexpr uint32_t kTicksPerSecond = 200;  // the 5 ms tick of the web images
constexpr uint32_t kUpTimeWrap = 100u * 3600u;  // the hours field has two digits
constexpr int kIncludePiece = 256;

// A piece of text that is not terminated where it lies: a slice of the page.
struct Slice {
    const char* s;
    size_t n;
};

bool sliceIs(Slice a, const char* text) { return strlen(text) == a.n && memcmp(a.s, text, a.n) == 0; }

// strcmp order of two slices: bytes compared as unsigned char, a prefix first.
int sliceCompare(Slice a, Slice b) {
    size_t n = a.n < b.n ? a.n : b.n;
    int c = memcmp(a.s, b.s, n);
    if (c != 0) return c;
    return (a.n > b.n) - (a.n < b.n);
}

// Searches [s, e); an empty or reversed range holds nothing.
const char* findIn(const char* s, const char* e, const char* key) {
    size_t k = strlen(key);
    for (; s < e && static_cast<size_t>(e - s) >= k; ++s) {
        if (memcmp(s, key, k) == 0) return s;
    }
    return nullptr;
}

const char* findChar(const char* s, const char* e, char c) {
    if (s >= e) return nullptr;
    return static_cast<const char*>(memchr(s, c, static_cast<size_t>(e - s)));
}

/* ---- registries ---- */

int newHandler(HandlerSpec* table, int* count, const char* path, CGIhandler fct, const char* full) {
    if (*count >= CGI_MAX_HANDLERS) {
        WEBconsoleLock();
        puts(full);
        WEBconsoleUnlock();
        return -1;
    }
    int n = (*count)++;
    table[n].Path = path;
    table[n].Handler = fct;
    return n;
}

/* ---- parameters ---- */

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// URL-decodes s in place: "+" is a blank, "%" and two hex digits one byte.
// A "%" without two hex digits after it stays as it is, so nothing past the
// text's terminator is ever read.
void urlDecode(char* s) {
    char* w = s;
    for (const char* r = s; *r != '\0';) {
        if (*r == '+') {
            *w++ = ' ';
            ++r;
        } else if (*r == '%' && hexValue(r[1]) >= 0 && hexValue(r[2]) >= 0) {
            *w++ = static_cast<char>(hexValue(r[1]) * 16 + hexValue(r[2]));
            r += 3;
        } else {
            *w++ = *r++;
        }
    }
    *w = '\0';
}

// Splits text into at most 10 name/value pairs in place, then decodes them.
int CGIparse(char* text) {
    if (text == nullptr || *text == '\0') return 0;
    int n = 0;
    char* pair = text;
    while (n < CGI_MAX_PARAMS) {
        char* amp = strchr(pair, '&');
        if (amp != nullptr) {
            *amp = '\0';
        } else {
            char* blank = strchr(pair, ' ');
            if (blank != nullptr) *blank = '\0';
        }
        char* eq = strchr(pair, '=');
        if (eq != nullptr) *eq = '\0';
        g_CGIparam[n] = pair;
        g_CGIvalue[n] = eq != nullptr ? eq + 1 : nullptr;
        ++n;
        if (amp == nullptr) break;
        pair = amp + 1;
    }
    for (int i = 0; i < n; ++i) {
        urlDecode(g_CGIparam[i]);
        if (g_CGIvalue[i] != nullptr) urlDecode(g_CGIvalue[i]);
    }
    return n;
}

/* ---- variables ---- */

// The variable of that exact name; names of more than 31 characters, and the
// empty name of a free slot, name nothing.
SSIvar* findVar(Slice name) {
    if (name.n == 0 || name.n > kTextMax) return nullptr;
    for (SSIvar& v : g_MyVars) {
        if (v.Name[0] != '\0' && sliceIs(name, v.Name)) return &v;
    }
    return nullptr;
}

// A variable reference as pages write it: "name", "$name", "{name}" or
// "${name}". The last character of a braced name is taken to be the "}".
Slice varName(Slice ref) {
    if (ref.n > 0 && ref.s[0] == '$') {
        ++ref.s;
        --ref.n;
    }
    if (ref.n > 0 && ref.s[0] == '{') {
        if (ref.n < 2) return Slice{ref.s, 0};  // a lone "{" names nothing
        ++ref.s;
        ref.n -= 2;
    }
    return ref;
}

void copyText(char* dst, const char* src) {
    size_t n = src != nullptr ? strlen(src) : 0;
    if (n > kTextMax) n = kTextMax;
    memcpy(dst, src != nullptr ? src : "", n);
    dst[n] = '\0';
}

/* ---- expansion ---- */

// The output: never more than its size, the terminator included; a page that
// would expand beyond it is cut there.
struct Out {
    char* pos;
    char* last;  // where the terminator goes when the output is full

    size_t room() const { return static_cast<size_t>(last - pos); }
    void put(const char* s, size_t n) {
        if (n > room()) n = room();
        memcpy(pos, s, n);
        pos += n;
        *pos = '\0';
    }
};

struct Directive {
    const char* keyword;  // just after "<!--#"
    const char* end;      // the "-->"
};

// Expansion state of one page: emit is on at 1 or more; taken is 1 once a
// branch of the current if chain was chosen, -1 after an if that could not be
// evaluated.
struct Expansion {
    Out out;
    const char* in;
    int emit;
    int taken;
};

// The value of attribute key ("var=") of a directive: from the first quote at
// or after the key up to the next quote, both inside the directive. A value
// without its closing quote is empty.
bool SSIgetRHS(const Directive& d, const char* key, Slice* value) {
    value->s = nullptr;
    value->n = 0;
    const char* k = findIn(d.keyword, d.end, key);
    if (k == nullptr) return false;
    const char* q = findChar(k, d.end, '"');
    if (q == nullptr) return false;
    const char* close = findChar(q + 1, d.end, '"');
    value->s = q + 1;
    value->n = close != nullptr ? static_cast<size_t>(close - (q + 1)) : 0;
    return true;
}

bool isBlankChar(char c) { return c == ' '; }

// An expression operand: "$name" is the variable's value (false when there is
// no such variable), anything else the literal text.
bool operandValue(Slice op, Slice* value) {
    if (op.n > 0 && op.s[0] == '$') {
        SSIvar* v = findVar(varName(op));
        if (v == nullptr) return false;
        *value = Slice{v->Value, strlen(v->Value)};
        return true;
    }
    *value = op;
    return true;
}

// The expression of an if or elif in [s, e): 1 true, 0 false, -1 not
// evaluable. Operands are compared where they lie and are never copied.
int SSIevalExpr(const char* s, const char* e) {
    const char* p = findChar(s, e, '"');
    if (p == nullptr) return -1;
    ++p;
    while (p < e && isBlankChar(*p)) ++p;
    Slice left{p, 0};
    while (p < e && strchr(" !=><\"", *p) == nullptr) ++p;
    left.n = static_cast<size_t>(p - left.s);
    while (p < e && isBlankChar(*p)) ++p;

    if (p < e && *p == '"') {
        if (left.n == 0) return -1;
        SSIvar* v = findVar(varName(Slice{left.s + 1, left.n - 1}));  // the first character is the "$"
        if (v == nullptr) return -1;
        return v->Value[0] != '\0' ? 1 : 0;
    }

    Slice op{p, 0};
    while (p < e && strchr("!=><", *p) != nullptr) ++p;
    op.n = static_cast<size_t>(p - op.s);
    while (p < e && isBlankChar(*p)) ++p;
    Slice right{p, 0};
    while (p < e && *p != ' ' && *p != '"') ++p;
    right.n = static_cast<size_t>(p - right.s);

    Slice a, b;
    if (!operandValue(left, &a) || !operandValue(right, &b)) return -1;
    int c = sliceCompare(a, b);
    if (sliceIs(op, "!=")) return c != 0;
    if (sliceIs(op, "=")) return c == 0;
    if (sliceIs(op, ">=")) return c >= 0;
    if (sliceIs(op, ">")) return c > 0;
    if (sliceIs(op, "<=")) return c <= 0;
    if (sliceIs(op, "<")) return c < 0;
    return -1;
}

void actEcho(Expansion& x, const Directive& d) {
    Slice ref;
    if (!SSIgetRHS(d, "var=", &ref)) return;
    SSIvar* v = findVar(varName(ref));
    if (v != nullptr) x.out.put(v->Value, strlen(v->Value));
}

void actExec(Expansion& x, const Directive& d) {
    Slice cmd;
    if (!SSIgetRHS(d, "cmd=", &cmd) || cmd.n == 0 || cmd.s[0] != '$') return;
    SSIvar* v = findVar(varName(cmd));
    if (v == nullptr || v->Fct == nullptr) return;
    char* end = v->Fct(x.out.pos, static_cast<int>(x.out.room() + 1));
    // A function that claims more than it was given is held to its room.
    if (end < x.out.pos || end > x.out.last) end = x.out.last;
    x.out.pos = end;
    *end = '\0';
}

void includeFile(Expansion& x, Slice name) {
    char path[SSI_TEXT_SIZE];
    if (name.n == 0 || name.n > kTextMax) return;  // a longer name is no file of ours
    memcpy(path, name.s, name.n);
    path[name.n] = '\0';
    if (!PageNameSafe(path)) return;
    PageFile* f = PageOpen(path);
    if (f == nullptr) return;
    for (;;) {
        size_t n = x.out.room() < kIncludePiece ? x.out.room() : kIncludePiece;
        if (n == 0) break;
        int got = PageRead(f, x.out.pos, static_cast<int>(n));
        if (got <= 0) break;
        x.out.pos += got;
    }
    *x.out.pos = '\0';
    PageClose(f);
}

void actInclude(Expansion& x, const Directive& d) {
    Slice name;
    if (SSIgetRHS(d, "virtual=", &name)) includeFile(x, name);
    if (SSIgetRHS(d, "file=", &name)) includeFile(x, name);
}

void actNothing(Expansion&, const Directive&) {}

void actIf(Expansion& x, const Directive& d) {
    x.emit = x.taken = SSIevalExpr(d.keyword + 2, d.end);
}

void actElif(Expansion& x, const Directive& d) {
    if (x.taken == 0) {
        x.emit = SSIevalExpr(d.keyword + 4, d.end);
        if (x.emit >= 1) x.taken = 1;
    } else {
        x.emit = 0;
    }
}

void actElse(Expansion& x, const Directive&) {
    if (x.taken >= 0) x.emit = x.taken == 0 ? 1 : 0;
}

void actEndif(Expansion& x, const Directive&) { x.emit = 1; }

struct Keyword {
    const char* text;
    bool always;  // acts also in a branch that is not output
    void (*act)(Expansion&, const Directive&);
};

// Tested as prefixes in this order; the first match decides. config,
// flastmod and fsize only read attributes that change nothing, so they do
// nothing at all here.
constexpr Keyword kKeywords[] = {
    {"config", false, actNothing},  {"echo", false, actEcho},      {"exec", false, actExec},
    {"flastmod", false, actNothing}, {"fsize", false, actNothing},  {"include", false, actInclude},
    {"printenv", false, actNothing}, {"set", false, actNothing},    {"if", true, actIf},
    {"elif", true, actElif},        {"else", true, actElse},       {"endif", true, actEndif},
};

void actOn(Expansion& x, const Directive& d) {
    for (const Keyword& k : kKeywords) {
        size_t n = strlen(k.text);
        if (static_cast<size_t>(d.end - d.keyword) >= n && memcmp(d.keyword, k.text, n) == 0) {
            if (k.always || x.emit >= 1) k.act(x, d);
            return;
        }
    }
}

// One directive: the text before it (while emitting), the directive itself
// (always), then its action. False when no closed directive is left.
bool stepDirective(Expansion& x) {
    const char* open = strstr(x.in, "<!--#");
    if (open == nullptr) return false;
    const char* close = strstr(open + 5, "-->");
    if (close == nullptr) return false;  // an unclosed directive is plain text
    if (x.emit >= 1) x.out.put(x.in, static_cast<size_t>(open - x.in));
    x.out.put(open, static_cast<size_t>(close + 3 - open));
    x.in = close + 3;
    actOn(x, Directive{open + 5, close});
    return true;
}

} // namespace

/* ---- engine start-up ---- */

extern "C" int WebServerInit(void) {
    g_nCGIspec = 0;
    g_nPOSTspec = 0;
    g_nSSIupd = 0;
    for (SSIvar& v : g_MyVars) v.Name[0] = '\0';
    SSInewVar("WebPageRTOS", nullptr, WebPageRTOS);
    SSInewVar("UP_TIME", "00:00:00", nullptr);
    CGIinit();
    POSTinit();
    SSIinit();
    return 0;
}

extern "C" int CGInewHandler(const char* path, CGIhandler handler) {
    return newHandler(g_CGIspec, &g_nCGIspec, path, handler, "Too many CGI attached");
}

extern "C" int POSTnewHandler(const char* path, CGIhandler handler) {
    return newHandler(g_POSTspec, &g_nPOSTspec, path, handler, "Too many POST attached");
}

extern "C" const char* CGIprocess(char* path) {
    if (g_nCGIspec == 0) return nullptr;
    char* blank = strchr(path, ' ');
    if (blank != nullptr) *blank = '\0';
    char* mark = strchr(path, '?');
    char* query = nullptr;
    if (mark != nullptr) {
        *mark = '\0';
        query = mark + 1;
    }
    bool parsed = false;
    int n = 0;
    for (int i = 0; i < g_nCGIspec; ++i) {
        if (strcmp(g_CGIspec[i].Path, path) != 0) continue;
        if (!parsed) {
            n = CGIparse(query);
            parsed = true;
        }
        const char* page = g_CGIspec[i].Handler(n, g_CGIparam, g_CGIvalue);
        if (page != nullptr) return page;
    }
    if (mark != nullptr) *mark = '?';
    if (blank != nullptr) *blank = ' ';
    return nullptr;
}

// The body is taken only when the request declares its length and all of it
// arrived: handlers never run on a body that is missing or cut short.
extern "C" const char* POSTprocess(const char* path, char* rest) {
    if (g_nPOSTspec == 0 || rest == nullptr) return nullptr;
    size_t len = strlen(rest);
    HttpHead head = HTTPscanHead(rest, len);
    if (head.bodyStart == nullptr || head.length < 0) return nullptr;
    char* textEnd = rest + len;
    char* framed = rest + (head.bodyStart - rest);
    if (head.length > textEnd - framed) return nullptr;
    char* body = framed;
    while (body < textEnd && strchr("\n\r\t ", *body) != nullptr) ++body;
    if (head.length < textEnd - body) body[head.length] = '\0';

    bool parsed = false;
    int n = 0;
    for (int i = 0; i < g_nPOSTspec; ++i) {
        if (strcmp(g_POSTspec[i].Path, path) != 0) continue;
        if (!parsed) {
            n = CGIparse(body);
            parsed = true;
        }
        const char* page = g_POSTspec[i].Handler(n, g_CGIparam, g_CGIvalue);
        if (page != nullptr) return page;
    }
    return nullptr;
}

/* ---- variables ---- */

extern "C" int SSInewVar(const char* name, const char* value, SSIvarFct fct) {
    if (name == nullptr || name[0] == '\0' || strlen(name) > kTextMax) return -1;
    SSIvar* slot = findVar(Slice{name, strlen(name)});
    for (int i = 0; slot == nullptr && i < SSI_MAX_VARS; ++i) {
        if (g_MyVars[i].Name[0] == '\0') slot = &g_MyVars[i];
    }
    if (slot == nullptr) {
        WEBconsoleLock();
        puts("Too many variables");
        WEBconsoleUnlock();
        return -1;
    }
    copyText(slot->Name, name);
    copyText(slot->Value, value);
    slot->Fct = fct;
    return 0;
}

extern "C" char* SSIgetVar(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    SSIvar* v = findVar(varName(Slice{name, strlen(name)}));
    return v != nullptr ? v->Value : nullptr;
}

extern "C" int SSInewUpdate(SSIupdater fct) {
    if (g_nSSIupd >= SSI_MAX_UPDATERS) {
        printf("Too many SSI variable updaters");
        return -1;
    }
    g_SSIupdateFct[g_nSSIupd++] = fct;
    return 0;
}

extern "C" int SSIvarUpdate(void) {
    char* up = SSIgetVar("UP_TIME");
    if (up != nullptr) {
        uint32_t s = (static_cast<uint32_t>(G_OStimCnt) / kTicksPerSecond) % kUpTimeWrap;
        snprintf(up, SSI_TEXT_SIZE, "%02u:%02u:%02u", static_cast<unsigned>(s / 3600),
                 static_cast<unsigned>((s % 3600) / 60), static_cast<unsigned>(s % 60));
    }
    for (int i = 0; i < g_nSSIupd; ++i) g_SSIupdateFct[i]();
    return 0;
}

/* ---- expansion ---- */

extern "C" int SSIexpand(char* out, int size, const char* page) {
    if (out == nullptr || size < 1) return 0;
    out[0] = '\0';
    if (page == nullptr) return 0;
    Expansion x{Out{out, out + size - 1}, page, 1, 0};
    while (stepDirective(x)) {
    }
    x.out.put(x.in, strlen(x.in));
    return static_cast<int>(x.out.pos - out);
}

extern "C" int PageNameSafe(const char* name) {
    if (name == nullptr || name[0] != '/') return 0;
    if (strstr(name, "..") != nullptr) return 0;
    for (const char* p = name; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return 0;
    }
    return 1;
}

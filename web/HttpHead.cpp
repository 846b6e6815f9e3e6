// Header framing of a request: where the header ends and what length it
// declares for the body.
#include "HttpHead.h"

#include <string.h>

namespace {

constexpr char kLengthKey[] = "content-length:";
constexpr size_t kLengthKeyLen = sizeof kLengthKey - 1;
constexpr int kMaxLengthDigits = 9;  // keeps the value far inside a long on every target

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithCaseless(const char* s, const char* e, const char* key, size_t keyLen) {
    if (static_cast<size_t>(e - s) < keyLen) return false;
    for (size_t i = 0; i < keyLen; ++i) {
        if (lower(s[i]) != key[i]) return false;
    }
    return true;
}

bool isEmptyLine(const char* s, const char* e) {
    for (; s < e; ++s) {
        if (!isBlank(*s) && *s != '\r') return false;
    }
    return true;
}

// The value of a Content-Length line [s, e) after its key.
long parseLength(const char* s, const char* e) {
    while (s < e && isBlank(*s)) ++s;
    long value = 0;
    int digits = 0;
    for (; s < e && *s >= '0' && *s <= '9'; ++s) {
        if (++digits > kMaxLengthDigits) return HTTP_BAD_LENGTH;
        value = value * 10 + (*s - '0');
    }
    if (digits == 0) return HTTP_BAD_LENGTH;  // also a sign: no length is negative
    if (!isEmptyLine(s, e)) return HTTP_BAD_LENGTH;
    return value;
}

} // namespace

HttpHead HTTPscanHead(const char* text, size_t len) {
    HttpHead head = {nullptr, HTTP_NO_LENGTH};
    const char* end = text + len;
    const char* nl = static_cast<const char*>(memchr(text, '\n', len));
    while (nl != nullptr) {
        const char* line = nl + 1;
        nl = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        if (nl == nullptr) break;  // this line has not arrived whole
        if (isEmptyLine(line, nl)) {
            head.bodyStart = nl + 1;
            return head;
        }
        if (head.length == HTTP_NO_LENGTH && startsWithCaseless(line, nl, kLengthKey, kLengthKeyLen)) {
            head.length = parseLength(line + kLengthKeyLen, nl);
        }
    }
    return head;
}

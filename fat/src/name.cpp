// Names: parsing a path segment into a long name and a short (8.3) name,
// comparing and storing long-name entries, numbered short names.
//
// A segment is taken as a long name (CP437 converted to UTF-16, trailing
// dots and spaces dropped). Its short name follows the FAT rules: upper
// case, illegal short-name characters replaced by '_', body and extension
// cut to 8 and 3. When that loses anything the short name gets a ~n tail
// and long-name entries are written; a name that only differs from its short
// name by an all-lower-case body or extension is stored as a short name with
// the NT lower-case flags instead.
#include "fat_internal.h"

namespace fat {
namespace {

bool isSeparator(UINT c) { return c == '/' || c == '\\'; }

bool illegalInLongName(WCHAR w) {
    return w < 0x20 || w == '"' || w == '*' || w == ':' || w == '<' || w == '>' || w == '?' || w == '|' || w == 0x7F;
}

bool illegalInShortName(WCHAR w) {
    return w == '+' || w == ',' || w == ';' || w == '=' || w == '[' || w == ']';
}

struct CaseSeen { bool lower = false; bool upper = false; };

// Puts lfn[from, to) into sfn[at, at + room) as short-name characters.
BYTE shortPart(const WCHAR* lfn, UINT from, UINT to, BYTE* sfn, UINT room, CaseSeen& cs) {
    BYTE cf = 0;
    UINT n = 0;
    for (UINT k = from; k < to; k++) {
        const WCHAR w = lfn[k];
        if (w == ' ' || w == '.') {            // embedded spaces and dots are dropped
            cf |= kNameLossy | kNameNeedsLfn;
            continue;
        }
        if (n == room) {
            cf |= kNameLossy | kNameNeedsLfn;
            break;
        }
        BYTE c;
        if (w >= 0x80) {
            // Upper case where CP437 has it, else the character itself;
            // the NT flags cover only ASCII letters, so a changed case needs the long name.
            const WCHAR up = ff_wtoupper(w);
            c = BYTE(ff_convert(up, 0));
            if (c == 0) c = BYTE(ff_convert(w, 0));
            if (c == 0) {
                c = '_';
                cf |= kNameLossy | kNameNeedsLfn;
            } else if (up != w) {
                cf |= kNameNeedsLfn;
            }
        } else if (illegalInShortName(w)) {
            c = '_';
            cf |= kNameLossy | kNameNeedsLfn;
        } else if (w >= 'a' && w <= 'z') {
            cs.lower = true;
            c = BYTE(w - 0x20);
        } else {
            if (w >= 'A' && w <= 'Z') cs.upper = true;
            c = BYTE(w);
        }
        sfn[n++] = c;
    }
    return cf;
}

}  // namespace

UINT lfnLength(const WCHAR* lfn) {
    UINT n = 0;
    while (lfn[n]) n++;
    return n;
}

FRESULT createName(DIR* dp, const TCHAR** path) {
    const TCHAR* p = *path;
    while (isSeparator(BYTE(*p))) p++;
    WCHAR* lfn = dp->lfn;
    UINT di = 0;
    UINT c;
    for (;;) {
        c = BYTE(*p);
        if (c < ' ' || isSeparator(c)) break;
        p++;
        if (di >= _MAX_LFN) return FR_INVALID_NAME;
        const WCHAR w = ff_convert(WCHAR(c), 1);
        if (w == 0 || illegalInLongName(w)) return FR_INVALID_NAME;
        lfn[di++] = w;
    }
    // A control byte inside a path is refused rather than taken as its end.
    if (c != 0 && c < ' ') return FR_INVALID_NAME;
    while (isSeparator(BYTE(*p))) p++;         // "dir/" names dir
    *path = p;
    BYTE cf = *p == 0 ? kNameLast : 0;

    BYTE* sfn = dp->fn;
    std::memset(sfn, ' ', 11);
    if ((di == 1 && lfn[0] == '.') || (di == 2 && lfn[0] == '.' && lfn[1] == '.')) {
        lfn[di] = 0;
        for (UINT i = 0; i < di; i++) sfn[i] = '.';
        sfn[11] = cf | kNameDot;
        return FR_OK;
    }
    while (di && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) di--;
    if (di == 0) return FR_INVALID_NAME;
    lfn[di] = 0;

    UINT si = 0;
    while (lfn[si] == ' ' || lfn[si] == '.') si++;
    if (si) cf |= kNameLossy | kNameNeedsLfn;
    UINT dot = di;                              // the last dot starts the extension
    for (UINT k = di; k > si; k--) {
        if (lfn[k - 1] == '.') {
            dot = k - 1;
            break;
        }
    }
    CaseSeen body, ext;
    cf |= shortPart(lfn, si, dot, sfn, 8, body);
    if (dot < di) cf |= shortPart(lfn, dot + 1, di, sfn + 8, 3, ext);
    if (sfn[0] == ent::kFree) sfn[0] = ent::kKanjiE5;

    if ((body.lower && body.upper) || (ext.lower && ext.upper)) cf |= kNameNeedsLfn;
    if (!(cf & kNameNeedsLfn)) {
        if (body.lower) cf |= kNameBodyLower;
        if (ext.lower) cf |= kNameExtLower;
    }
    sfn[11] = cf;
    return FR_OK;
}

BYTE sfnChecksum(const BYTE* sfn) {
    BYTE sum = 0;
    for (UINT i = 0; i < 11; i++) sum = BYTE(((sum & 1) << 7) + (sum >> 1) + sfn[i]);
    return sum;
}

bool lfnMatches(const WCHAR* lfn, const BYTE* e) {
    const UINT ord = e[lfn::Ord] & 0x3F;
    if (ord == 0 || ord > 20) return false;
    UINT i = (ord - 1) * lfn::kCharsPerEntry;
    WCHAR prev = 1;
    for (UINT k = 0; k < lfn::kCharsPerEntry; k++) {
        const WCHAR w = WCHAR(ld16(e + lfn::kCharOffsets[k]));
        if (prev) {
            if (i > _MAX_LFN || ff_wtoupper(w) != ff_wtoupper(lfn[i])) return false;
            i++;
            prev = w;
        } else if (w != 0xFFFF) {
            return false;
        }
    }
    // The last entry must end the name.
    if ((e[lfn::Ord] & lfn::kLastFlag) && prev && (i > _MAX_LFN || lfn[i])) return false;
    return true;
}

bool lfnPick(WCHAR* lfn, const BYTE* e) {
    const UINT ord = e[lfn::Ord] & 0x3F;
    if (ord == 0 || ord > 20) return false;
    UINT i = (ord - 1) * lfn::kCharsPerEntry;
    WCHAR prev = 1;
    for (UINT k = 0; k < lfn::kCharsPerEntry; k++) {
        const WCHAR w = WCHAR(ld16(e + lfn::kCharOffsets[k]));
        if (prev) {
            if (i > _MAX_LFN) return false;
            lfn[i++] = w;
            prev = w;
        } else if (w != 0xFFFF) {
            return false;
        }
    }
    if ((e[lfn::Ord] & lfn::kLastFlag) && prev) {
        if (i > _MAX_LFN) return false;
        lfn[i] = 0;
    }
    return true;
}

void lfnFill(const WCHAR* lfn, BYTE* e, BYTE ord, BYTE sum) {
    e[lfn::Attr] = AM_LFN;
    e[lfn::Type] = 0;
    e[lfn::Chksum] = sum;
    st16(e + lfn::FstClusLO, 0);
    UINT i = (ord - 1u) * lfn::kCharsPerEntry;
    bool ended = false;
    for (UINT k = 0; k < lfn::kCharsPerEntry; k++) {
        WCHAR w = 0xFFFF;                      // padding after the terminator
        if (!ended) {
            w = lfn[i++];
            ended = w == 0;
        }
        st16(e + lfn::kCharOffsets[k], w);
    }
    if (ended || lfn[i] == 0) ord |= lfn::kLastFlag;
    e[lfn::Ord] = ord;
}

void numberedName(BYTE* dst, const BYTE* src, const WCHAR* lfn, UINT seq) {
    std::memcpy(dst, src, 11);
    u32 num = seq;
    if (seq > 4) {
        // Past the first few, mix in a hash of the long name so that many
        // similar names do not have to try every number in turn.
        u32 h = 0;
        for (UINT i = 0; lfn[i]; i++) h = (h * 31 + lfn[i]) & 0xFFFF;
        num = ((h + seq * 0x9E5) & 0xFFFF) | 0x1000;   // four hex digits
    }
    BYTE tail[8];
    UINT tn = 0;
    do {
        const UINT d = num & 0xF;
        tail[tn++] = BYTE(d < 10 ? '0' + d : 'A' + d - 10);
        num >>= 4;
    } while (num);
    tail[tn++] = '~';
    UINT body = 0;
    while (body < 8 && dst[body] != ' ') body++;
    UINT keep = body + tn > 8 ? 8 - tn : body;
    for (UINT i = 0; i < tn; i++) dst[keep + i] = tail[tn - 1 - i];
    for (UINT i = keep + tn; i < 8; i++) dst[i] = ' ';
}

}  // namespace fat

// Text collation of index keys and the wildcard match.
#include "ndx/it_collate.h"

#include <cstring>

#include "common/dbdesc_access.h"

namespace {

// State that the two texts of one comparison share: whether a skipped run
// (0x0F .. 0x10/0x11) is open, and the sign of the result (0x1B: +1,
// 0x1C: -1).
struct SharedState {
    int skipping = 0;
    int sign = 1;
};

// One text being read weight by weight.
struct TextReader {
    const unsigned char *p;
    int leading = 1;  // still before the first counted character
};

// The next weight of the text, or 0 when it has ended.
inline unsigned NextWeight(TextReader &r, SharedState &s, const Collation &c)
{
    for (;;) {
        unsigned code = *r.p;
        if (code == 0)
            return 0;
        r.p++;
        if (code == SORTCODE_ESCAPE) {
            // An escape before the terminator ends the text.
            if (*r.p == 0)
                return 0;
            code = 256 + *r.p++;
        } else if (code < 30) {
            switch (code) {
            case 14:  // list separator: weight 1, ends the leading part
                r.leading = 0;
                return 1;
            case 29:
                return 1;
            case 15:
                s.skipping = 1;
                break;
            case 16:
            case 17:
                s.skipping = 0;
                break;
            case 27:
                s.sign = 1;
                break;
            case 28:
                s.sign = -1;
                break;
            default:
                break;
            }
            continue;
        }
        if (s.skipping)
            continue;
        unsigned w = CollationWeight(c, code);
        if (w == 0)
            continue;
        if (w & SORT_WEIGHT_LEADING) {
            if (r.leading)
                continue;
            w &= ~static_cast<unsigned>(SORT_WEIGHT_LEADING);
            if (w == 0)
                continue;
        }
        r.leading = 0;
        s.skipping = 0;
        return w;
    }
}

int PlainCompare(const unsigned char *a, const unsigned char *b, int prefix)
{
    const char *ca = reinterpret_cast<const char *>(a);
    const char *cb = reinterpret_cast<const char *>(b);
    if (prefix)
        return std::strncmp(ca, cb, std::strlen(ca));
    return std::strcmp(ca, cb);
}

// A one-character text made of the character at text.
inline void OneChar(const unsigned char *text, unsigned char out[3])
{
    int n = SortCharLength(text);
    out[0] = text[0];
    out[1] = n == 2 ? text[1] : 0;
    out[2] = 0;
}

}  // namespace

int CollateWith(const unsigned char *a, const unsigned char *b, const Collation &c, int prefix)
{
    if (!c.main)
        return PlainCompare(a, b, prefix);
    SharedState s;
    TextReader ra{a};
    TextReader rb{b};
    for (;;) {
        int wa = static_cast<int>(NextWeight(ra, s, c));
        if (wa == 0 && prefix)
            return 0;
        int wb = static_cast<int>(NextWeight(rb, s, c));
        if (wb == 0)
            return prefix ? wa : wa * s.sign;
        if (wa == 0 || wa != wb)
            return s.sign * (wa - wb);
    }
}

int CompareCharsWith(const unsigned char *a, const unsigned char *b, const Collation &c)
{
    unsigned char ca[3], cb[3];
    OneChar(a, ca);
    OneChar(b, cb);
    return CollateWith(ca, cb, c, 0);
}

// Matching with backtracking to the last wildcard: on a mismatch the text
// position that the wildcard absorbs grows by one character and the rest of
// the pattern is tried again.  The time is bounded by text length times
// pattern length.
int WildcardMatchWith(const unsigned char *text, const unsigned char *pattern,
                      const Collation &c)
{
    const unsigned char *t = text;
    const unsigned char *p = pattern;
    const unsigned char *starPattern = nullptr;  // pattern after the last wildcard run
    const unsigned char *starText = nullptr;     // where that wildcard's run ends now
    while (*t) {
        if (*p == 0x1A) {
            while (*p == 0x1A)
                p++;
            if (*p == 0)
                return 1;
            starPattern = p;
            // The run absorbs text up to the first character that can match
            // the pattern's next one.
            while (*t && CompareCharsWith(t, p, c) != 0)
                t += SortCharLength(t);
            starText = t;
            continue;
        }
        if (*p != 0 && CompareCharsWith(t, p, c) == 0) {
            t += SortCharLength(t);
            p += SortCharLength(p);
            continue;
        }
        if (!starPattern)
            return 0;
        // Let the last wildcard take one more character.
        t = starText;
        if (*t == 0)
            return 0;
        t += SortCharLength(t);
        while (*t && CompareCharsWith(t, starPattern, c) != 0)
            t += SortCharLength(t);
        starText = t;
        p = starPattern;
    }
    while (*p == 0x1A)
        p++;
    return *p == 0;
}

// ---- Sort tables of the description ------------------------------------

unsigned IndexDefaultSortTable = SORT_TABLE_PLAIN;

void LoadIndexDefaultSortTable()
{
    IndexDefaultSortTable = CurrentDbDesc ? static_cast<unsigned>(CurrentDbDesc.DefaultSortTable())
                                          : static_cast<unsigned>(SORT_TABLE_PLAIN);
}

namespace {

const unsigned char *TableBytes(unsigned t)
{
    if (t == SORT_TABLE_PLAIN || !CurrentDbDesc)
        return nullptr;
    return CurrentDbDesc.SortTable(t).Bytes(0, SORT_TABLE_BYTES);
}

}  // namespace

int SortTableValid(unsigned t)
{
    return t == SORT_TABLE_PLAIN || TableBytes(t) != nullptr;
}

int ResolveCollation(unsigned t, unsigned t2, Collation *c)
{
    *c = Collation();
    if (t == SORT_TABLE_PLAIN)
        return 1;
    c->main = TableBytes(t);
    if (!c->main)
        return 0;
    if (t == IndexDefaultSortTable && t2 == SORT_TABLE_SECONDARY) {
        c->secondary = TableBytes(SORT_TABLE_SECONDARY);
        if (!c->secondary)
            return 0;
    }
    return 1;
}

int CollateKeys(const unsigned char *a, const unsigned char *b, unsigned t, unsigned t2,
                int prefix)
{
    Collation c;
    ResolveCollation(t, t2, &c);
    return CollateWith(a, b, c, prefix);
}

int CompareSortChars(const unsigned char *a, const unsigned char *b, unsigned t, unsigned t2)
{
    Collation c;
    ResolveCollation(t, t2, &c);
    return CompareCharsWith(a, b, c);
}

int WildcardMatch(const unsigned char *text, const unsigned char *pattern, unsigned t,
                  unsigned t2)
{
    Collation c;
    ResolveCollation(t, t2, &c);
    return WildcardMatchWith(text, pattern, c);
}

// Non-filing counts, subordinate parts and uniform-title links.
#include "reclist/hunproc_title.h"

#include <cstring>

#include "reclist/fields.h"
#include "reclist/hunproc_msg.h"
#include "reclist/hunproc_rules.h"

namespace {

// Characters that may end the skipped part of a title (long set) and that
// may end its first word (short set).
const char kLongSeparators[] = "\"'-;[(!)] ";
// The long set adds ')' and ']', which may close the skipped part of a title but may not end its
// first word.
const char kShortSeparators[] = "\"'-;[(! ";

// Second words that excuse a count that does not match.
const char *const kExcusingWords[] = {"cele ", "eine ", "einen ", "with "};

// A position outside 0..len-1 counts as not in the set. A NUL byte is excluded too, because strchr
// would match the set's own terminator.
bool InSet(const char *set, const char *s, int len, int pos)
{
    if (pos < 0 || pos >= len || s[pos] == '\0')
        return false;
    return std::strchr(set, s[pos]) != nullptr;
}

// Control characters, the blank and the punctuation that is neither letter
// nor digit, which stand before the first word of a title.
bool IsLeadingSkip(unsigned char c)
{
    // The ranges are ASCII: controls, blank and !../, then :..@, then [..`. Bytes from 123 up,
    // including every non-ASCII byte, are never skipped.
    return (c >= 1 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96);
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// This is a case-insensitive prefix test against each excusing word, with its trailing blank
// included. So "With love" matches, but "Within" does not, because its fifth byte is 'i' and not a
// blank.
bool BeginsWithExcusingWord(const char *word, int len)
{
    for (const char *ex : kExcusingWords) {
        const int n = static_cast<int>(std::strlen(ex));
        if (n > len)
            continue;
        int i = 0;
        while (i < n && LowerAscii(word[i]) == ex[i])
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

// Whether a non-filing count of n fits the title s of len bytes.
bool NonfilingCountFits(const char *s, int len, int n, int tag, int k)
{
    // The count fits at once when it ends exactly after a separator. For "The house" with n=4,
    // s[3] is the blank and s[4] is 'h'.
    if (InSet(kLongSeparators, s, len, n - 1) && !InSet(kLongSeparators, s, len, n))
        return true;
    int i = 0;
    while (i < len && IsLeadingSkip(static_cast<unsigned char>(s[i])))
        ++i;
    // r is how far the count reaches past the leading punctuation. A negative r means the count
    // stops inside that punctuation, which is message 51.
    const int r = n - i;
    if (r < 0) {
        ReportMessage(51, n, tag, k);
        return false;
    }
    if (r == 0)
        return true;
    const char *t = s + i;
    const int tlen = len - i;
    const char *word = t;
    int wordLen = tlen;
    int w = 0;
    while (w < tlen && !InSet(kShortSeparators, t, tlen, w))
        ++w;
    // A first word of at most four characters is taken as an article, and the count fits only if
    // it covers that word and the separators after it. Otherwise the text tested against the
    // excusing words is the second word, or the whole title when the first word is longer or has
    // no separator after it. For "Die Brücke" with n=3: w=3, m=4, and 4≠3, so message 52 follows
    // unless "Brücke" begins with an excusing word.
    if (w < tlen && w <= 4) {
        int m = w + 1;
        while (InSet(kLongSeparators, t, tlen, m))
            ++m;
        if (i + m == n)
            return true;
        word = t + m;
        wordLen = tlen - m;
    }
    // Every path from here returns false. An excusing word only suppresses message 52.
    if (!BeginsWithExcusingWord(word, wordLen))
        ReportMessage(52, n, tag, k);
    return false;
}

bool HasCode(int tag, int occ, char code)
{
    return FindSubfield(tag, occ, code, 0) != nullptr;
}

int OccurrenceCount(int tag)
{
    const FieldEntry *e = FindField(tag);
    return e != nullptr ? e->occurrenceCount : 0;
}

}  // namespace

void CheckNonfilingCounts()
{
    for (const NonfilingTag &nf : NonfilingTags) {
        const FieldEntry *entry = FindField(nf.tag);
        if (entry == nullptr)
            continue;
        for (int o = 0; o < entry->occurrenceCount; ++o) {
            const int k = o + 1;
            const Subfield *a = FindSubfield(nf.tag, o, 'a', 0);
            if (a == nullptr)
                continue;
            // nf.indicator is 1 or 2, hence the -1 to get the 0-based position. A missing
            // indicator (-1) or any non-digit gives message 105, and a count of 0 needs no check.
            const int ind = OccurrenceIndicator(&entry->occurrences[o], nf.indicator - 1);
            if (ind < '0' || ind > '9') {
                ReportMessage(105, static_cast<int>(nf.tag), k);
                continue;
            }
            const int n = ind - '0';
            if (n == 0)
                continue;
            NonfilingCountFits(a->text, a->text != nullptr ? a->length : 0, n, nf.tag, k);
        }
    }
}

void CheckCorporateSubunits()
{
    struct Pair {
        int tag;
        char subordinate;
        char superior;
    };
    static const Pair kPairs[] = {
        {110, 'b', 'a'}, {610, 'b', 'a'}, {710, 'b', 'a'}, {111, 'b', 'a'},
        {611, 'b', 'a'}, {711, 'b', 'a'}, {245, 'e', 'c'},
    };
    for (const Pair &p : kPairs) {
        const int count = OccurrenceCount(p.tag);
        for (int o = 0; o < count; ++o) {
            const bool sub = HasCode(p.tag, o, p.subordinate);
            const bool sup = HasCode(p.tag, o, p.superior);
            // An occurrence with neither code ends the scan of this tag, so later occurrences are
            // not examined.
            if (!sub && !sup)
                break;
            // A subordinate unit without its superior is message 53 for 245 ($e without $c) and
            // message 54 for the name tags ($b without $a).
            if (sub && !sup) {
                if (p.tag == 245)
                    ReportMessage(53, 245, o + 1);
                else
                    ReportMessage(54, p.tag, o + 1);
            }
        }
    }
}

void CheckUniformTitleLinks(int authorshipClass)
{
    const int c730 = OccurrenceCount(730);
    const int c740 = OccurrenceCount(740);
    // $8 links are required only when 730 repeats; a single 730 needs none.
    if (c730 > 1) {
        for (int o = 0; o < c730; ++o) {
            if (!HasCode(730, o, '8'))
                ReportMessage(65, 730, o + 1);
        }
    }
    if (c740 > 1) {
        // When 740 repeats, each unlinked 740 gets message 64 in authorship classes 5 and 9, and
        // message 67 whenever any 730 is present.
        const bool mixed = authorshipClass == 5 || authorshipClass == 9;
        int linked = 0;
        for (int o = 0; o < c740; ++o) {
            if (HasCode(740, o, '8')) {
                ++linked;
                continue;
            }
            if (mixed)
                ReportMessage(64, 740, o + 1);
            if (c730 > 0)
                ReportMessage(67, 740, o + 1);
        }
        // Message 68 is reported when some 740 occurrences carry links and others do not.
        if (linked > 0 && linked < c740)
            ReportMessage(68);
    }
    // More 730 than 740 occurrences gives message 55, and this is checked even when neither field
    // repeats.
    if (c730 > c740)
        ReportMessage(55);
}

/*
 * Guesses the code set of the current record's texts. DetectRecordCodeSet zeroes CodeSetTallies
 * and passes each subfield, or each whole occurrence text, to TallyCharsets. TallyCharsets skips
 * neutral bytes and adds each code set's evidence to its tally. DecideCodeSet turns the four
 * tallies into a code set number, unless the leader declares UTF-8 and every checked text is valid
 * UTF-8 with at least one multi-byte sequence.
 */
#include "reclist/rcodeset.h"

#include "common/marcconv.h"
#include "reclist/classify.h"
#include "reclist/fields.h"
#include "reclist/isoread.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>


namespace {

// These are indices into CodeSetTallies, and DecideCodeSet reads the tallies by the same indices.
enum { TallyAnsel, TallyUtf8, TallyIso2, Tally852 };

// A negative count pins the tally at -1 for the rest of the record. For example, a tally of 3
// becomes -1 after a count of -1, and a later count of 5 leaves it at -1.
void AddCount(int which, int count)
{
    if (count < 0)
        CodeSetTallies[which] = -1;
    else if (CodeSetTallies[which] != -1)
        CodeSetTallies[which] += count;
}

bool HasAnselMarkBeforeA(const char *text, int length)
{
    if (length < 2)
        return false;
    // Searching only up to last keeps p[1] inside the text; with length 2, only text[0] is
    // searched.
    const char *const last = text + length - 1; // a mark needs a byte behind it
    for (const char *p = text; p < last;) {
        p = static_cast<const char *>(std::memchr(p, 0xE4, static_cast<size_t>(last - p)));
        if (!p)
            return false;
        if (p[1] == 'A')
            return true;
        ++p;
    }
    return false;
}

} // namespace

// Counts well-formed multi-byte UTF-8 sequences, with ASCII counting as none. It returns -1 at the
// first invalid lead byte, out-of-range continuation byte or truncated sequence. For example, 61
// C3 A9 gives 1, and C3 alone gives -1.
int Utf8SequenceCount(const char *text, int length)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    int sequences = 0;
    int i = 0;
    while (i + 8 <= length) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull)
            break;
        i += 8;
    }
    for (; i < length;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            // ASCII eight bytes at a time.
            while (i + 8 <= length) {
                uint64_t w;
                std::memcpy(&w, p + i, 8);
                if (w & 0x8080808080808080ull)
                    break;
                i += 8;
            }
            continue;
        }
        int n;
        // The narrowed second-byte ranges reject overlong forms after E0 and F0, surrogates after
        // ED, and code points above U+10FFFF after F4.
        unsigned lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF begin no sequence.
            return -1;
        }
        // The length test comes first, so a truncated sequence is rejected before bytes past the
        // end are read.
        if (i + n > length || p[i + 1] < lo || p[i + 1] > hi)
            return -1;
        for (int k = 2; k < n; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return -1;
        i += n;
        ++sequences;
    }
    return sequences;
}

// Returns true only when the whole text is neutral, so nothing is tallied. It also returns false
// for a null text or a negative length; checkUtf8 ignores those texts itself.
bool TallyCharsets(char *text, int length)
{
    if (!text || length < 0)
        return false;
    // Most texts hold only bytes that count for no code set: their evidence
    // is 0 everywhere.
    const unsigned char *u = reinterpret_cast<const unsigned char *>(text);
    static const bool *const neutral = NeutralMarcBytes();
    int i = 0;
    // Eight printable ASCII bytes (0x20 to 0x7F) at a time: all neutral.
    while (i + 8 <= length) {
        uint64_t w;
        std::memcpy(&w, u + i, 8);
        // Adding 0x60 sets a byte's high bit only when that byte is at least 0x20, and no carry
        // crosses bytes that are below 0x80. A 0x1F byte therefore ends the fast loop.
        if ((w & 0x8080808080808080ull) != 0 ||
            ((w + 0x6060606060606060ull) & 0x8080808080808080ull) != 0x8080808080808080ull)
            break;
        i += 8;
    }
    while (i < length && neutral[u[i]])
        ++i;
    if (i == length)
        return true;
    // The neutral bytes before text[i] count for nothing and leave no state
    // behind in any reader: the counting begins at i.
    char saved = text[length];
    text[length] = 0;
    char *rest = text + i;
    // An 0xE4 byte followed by 'A' sets all four tallies to -1.
    if (HasAnselMarkBeforeA(rest, length - i)) {
        for (int &t : CodeSetTallies)
            t = -1;
    } else {
        const size_t n = static_cast<size_t>(length - i);
        AddCount(TallyAnsel, AnselEvidence(rest, n));
        AddCount(TallyIso2, Latin2Evidence(rest, n));
        AddCount(TallyUtf8, Utf8Evidence(rest, n));
        AddCount(Tally852, Cp852Evidence(rest, n));
    }
    text[length] = saved;
    return false;
}

// UTF-8 above 2 gives 4. Otherwise the result starts at 5 with bar a when a is above 2, else at 2
// with bar 2; then iso2 or 852 takes over only by beating the bar. For example, a=5, i=4, p=6
// gives 3. The checks at the end override all of this: all -1 gives 0, and all 0 gives 3.
int DecideCodeSet(const int tallies[4])
{
    const int a = tallies[TallyAnsel], u = tallies[TallyUtf8];
    const int i = tallies[TallyIso2], p = tallies[Tally852];
    int result;
    if (u > 2) {
        result = 4;
    } else {
        int bar;
        if (a > 2) {
            result = 5;
            bar = a;
        } else {
            result = 2;
            bar = 2;
        }
        if (i > bar) {
            result = 2;
            bar = i;
        }
        if (p > bar)
            result = 3;
    }
    if (a == -1 && u == -1 && i == -1 && p == -1)
        result = 0;
    if (a == 0 && u == 0 && i == 0 && p == 0)
        result = 3;
    return result;
}

void DetectRecordCodeSet()
{
    for (int &t : CodeSetTallies)
        t = 0;
    // A record that declares UTF-8 (leader/09 'a') is read as UTF-8 when
    // its texts are valid UTF-8 with at least one multi-byte sequence.
    const bool declaresUtf8 = LeaderPointer != nullptr && LeaderPointer[9] == 'a';
    int utf8Sequences = 0;
    auto checkUtf8 = [&](const char *text, int length) {
        if (!declaresUtf8 || utf8Sequences < 0 || !text || length <= 0)
            return;
        const int n = Utf8SequenceCount(text, length);
        // Once the count is -1, checkUtf8 returns early, so a single malformed text disqualifies
        // the declared UTF-8.
        utf8Sequences = n < 0 ? -1 : utf8Sequences + n;
    };
    for (int e = 0; e < FieldCount; ++e) {
        FieldEntry &f = FieldTable[e];
        if (f.tag <= 8 && RecordKind != 54)
            continue;
        if (!f.occurrences)
            continue;
        for (int o = 0; o < f.occurrenceCount; ++o) {
            FieldOccurrence &occ = f.occurrences[o];
            // A text of neutral bytes only holds no UTF-8 sequence.
            if (occ.subfieldCount > 0 && occ.subfields) {
                for (int s = 0; s < occ.subfieldCount; ++s) {
                    if (!TallyCharsets(occ.subfields[s].text, occ.subfields[s].length))
                        checkUtf8(occ.subfields[s].text, occ.subfields[s].length);
                }
            } else if (!TallyCharsets(occ.text, occ.length)) {
                checkUtf8(occ.text, occ.length);
            }
        }
    }

    // A record declaring UTF-8 whose texts are all ASCII keeps 0 sequences and goes through
    // DecideCodeSet.
    DetectedCodeSet = declaresUtf8 && utf8Sequences > 0 ? 4 : DecideCodeSet(CodeSetTallies);
    ConfiguredCodeSet = 3;
}

#include "reclist/recstart.h"

#include <cstring>

namespace {

const char kRecordEnd = '\x1D';
const char kFieldEnd = '\x1E';
const char kSubfieldMark = '\x1F';
const long kLeader = 24;
const long kEntry = 12;
// The longest record a five-digit length field can declare.
const long kLongestRecord = 99999;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsSeparator(char c)
{
    return c == kRecordEnd || c == kFieldEnd || c == kSubfieldMark;
}

bool IsTagCharacter(char c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Five digits as a number; -1 when one of them is no digit.  (The digits
// are looked at and weighed independently of one another: this runs at
// every digit of stray bytes.)
long FiveDigits(const char *p)
{
    const unsigned d0 = static_cast<unsigned char>(p[0]) - '0', d1 = static_cast<unsigned char>(p[1]) - '0',
                   d2 = static_cast<unsigned char>(p[2]) - '0', d3 = static_cast<unsigned char>(p[3]) - '0',
                   d4 = static_cast<unsigned char>(p[4]) - '0';
    if ((d0 > 9) | (d1 > 9) | (d2 > 9) | (d3 > 9) | (d4 > 9))
        return -1;
    return static_cast<long>(d0 * 10000u + d1 * 1000u + d2 * 100u + d3 * 10u + d4);
}

// A number of `width` bytes as the field parser reads one: digits, with
// blanks in front; -1 for other bytes (and for blanks alone).
long BlankNumber(const char *p, int width)
{
    int i = 0;
    while (i < width && p[i] == ' ')
        i++;
    if (i == width)
        return -1;
    long v = 0;
    for (; i < width; i++) {
        if (!IsDigit(p[i]))
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

bool PlausibleLeader(const char *p)
{
    return p[10] == '2' && p[11] == '2' && std::memcmp(p + 20, "4500", 4) == 0;
}

bool DigitsEntry(const char *e)
{
    if (!IsTagCharacter(e[0]) || !IsTagCharacter(e[1]) || !IsTagCharacter(e[2]))
        return false;
    for (int i = 3; i < kEntry; i++)
        if (!IsDigit(e[i]))
            return false;
    return true;
}

bool FieldsEntry(const char *e)
{
    return !IsSeparator(e[0]) && !IsSeparator(e[1]) && !IsSeparator(e[2]) && BlankNumber(e + 3, 4) >= 0 &&
           BlankNumber(e + 7, 5) >= 0;
}

// The verdict of one form, and the bytes it needs when it has none.
struct Outcome {
    int verdict;
    long need;
};

} // namespace

void RecordStart::Reset()
{
    for (auto &form : runs_)
        for (Run &r : form)
            r = Run();
    scanFrom_ = -1;
    scanTo_ = -1;
    scanHit_ = false;
}

// Whether the entries from byte 24 up to `last` (a whole number of them),
// at hand, are valid in the form.  The run of valid entries of the phase
// is extended from where it reaches; a place behind the run's start that
// it does not reach starts a new one.
bool RecordStart::DirectoryValid(Form form, const char *p, long long at, long last)
{
    if (last <= kLeader)
        return true;
    const long long first = at + kLeader, end = at + last;
    Run &r = runs_[form][first % kEntry];
    if (r.from < 0 || first < r.from || first > r.to) {
        r.from = first;
        r.to = first;
        r.bad = false;
    }
    if (r.to >= end)
        return true;
    if (r.bad)
        return false;
    for (; r.to < end; r.to += kEntry) {
        const char *e = p + (r.to - at);
        if (!(form == kDigits ? DigitsEntry(e) : FieldsEntry(e))) {
            r.bad = true;
            return false;
        }
    }
    return true;
}

// The first record terminator among the `limit` bytes from p (at hand):
// its offset from p, or -1.  The stretch found free of terminators is
// extended from where it reaches.
long RecordStart::FirstTerminator(const char *p, long long at, long limit)
{
    const long long end = at + limit;
    if (scanFrom_ < 0 || at < scanFrom_ || at > scanTo_) {
        scanFrom_ = at;
        scanTo_ = at;
        scanHit_ = false;
    }
    if (!scanHit_ && scanTo_ < end) {
        const char *from = p + (scanTo_ - at);
        const void *hit = std::memchr(from, kRecordEnd, static_cast<size_t>(end - scanTo_));
        if (hit) {
            scanTo_ += static_cast<const char *>(hit) - from;
            scanHit_ = true;
        } else {
            scanTo_ = end;
        }
    }
    return scanHit_ && scanTo_ < end ? static_cast<long>(scanTo_ - at) : -1;
}

// Verdict beyond its test of the base address.
int RecordStart::Check(const char *p, long n, long long at, long *need)
{
    if (n < kLeader) {
        *need = kLeader;
        return -1;
    }
    const long digitsLength = FiveDigits(p), digitsBase = FiveDigits(p + 12);
    const bool digits = digitsLength >= 0 && digitsBase >= 0;
    const long length = digits ? digitsLength : BlankNumber(p, 5);
    const long base = digits ? digitsBase : BlankNumber(p + 12, 5);
    const bool fields = length >= kLeader && base >= kLeader + 1 + kEntry;
    if ((!digits && !fields) || base < kLeader + 1 || (base - kLeader - 1) % kEntry != 0)
        return 0;
    if (FirstTerminator(p, at, kLeader) >= 0)
        return 0;
    if (n < base) {
        *need = base;
        return -1;
    }
    if (p[base - 1] != kFieldEnd)
        return 0;

    Outcome d{0, 0};
    if (digits && DirectoryValid(kDigits, p, at, base - 1)) {
        if (PlausibleLeader(p)) {
            d.verdict = 1;
        } else if (length > base) {
            // The leader and the directory hold no record terminator: the
            // first one behind the place must end the length.
            const long t = FirstTerminator(p, at, n < length ? n : length);
            if (t >= 0)
                d.verdict = t == length - 1;
            else if (n < length)
                d = {-1, length};
        }
    }
    if (d.verdict > 0)
        return 1;

    Outcome f{0, 0};
    if (fields && DirectoryValid(kFields, p, at, base - 1)) {
        const char *firstEntry = p + kLeader, *lastEntry = p + base - 1 - kEntry;
        const long firstLength = BlankNumber(firstEntry + 3, 4), lastLength = BlankNumber(lastEntry + 3, 4);
        const long firstEnd = base + BlankNumber(firstEntry + 7, 5) + firstLength - 1;
        const long lastEnd = base + BlankNumber(lastEntry + 7, 5) + lastLength - 1;
        // The record terminator behind the last field is the record's
        // last byte.
        if (firstLength >= 1 && lastLength >= 1 && firstEnd < kLongestRecord && lastEnd + 2 <= kLongestRecord &&
            !(firstEnd < n && p[firstEnd] != kFieldEnd) && !(lastEnd < n && p[lastEnd] != kFieldEnd) &&
            !(lastEnd + 1 < n && p[lastEnd + 1] != kRecordEnd)) {
            const long reach = (firstEnd > lastEnd + 1 ? firstEnd : lastEnd + 1) + 1;
            f = n < reach ? Outcome{-1, reach} : Outcome{1, 0};
        }
    }
    if (f.verdict > 0)
        return 1;
    if (d.verdict < 0 || f.verdict < 0) {
        *need = d.need > f.need ? d.need : f.need;
        return -1;
    }
    return 0;
}

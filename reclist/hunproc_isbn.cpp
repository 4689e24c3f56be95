// ISBN and ISSN checks.
#include "reclist/hunproc_isbn.h"

#include <cstring>

#include "reclist/fields.h"
#include "reclist/hunproc_msg.h"
#include "reclist/msgtext.h"

namespace {

const char kAllowed[] = " -0123456789X";

struct IsbnWalk {
    int numberChars = 0;  // digits and X
    int xPosition = 0;    // number characters before the last X; 0 = none
    int sum10 = 0;
    int sum13 = 0;
};

// Walks the number characters of an ISBN.  A small x is not an allowed
// character (it is reported on its own) but still stands in the place of
// the check character, so that a 10-character ISBN ending in x gets its
// check character reported rather than a wrong length.
IsbnWalk WalkIsbn(const char *s, int len)
{
    IsbnWalk w;
    int weight = 10;
    for (int i = 0; i < len; ++i) {
        const char c = s[i];
        const int p = w.numberChars;
        if (c == 'X' || c == 'x') {
            w.xPosition = p;
        } else if (c >= '0' && c <= '9') {
            const int d = c - '0';
            if (p <= 8)
                w.sum10 += d * weight--;
            if (p <= 11)
                w.sum13 += d * ((p % 2 == 0) ? 1 : 3);
        } else {
            continue;
        }
        ++w.numberChars;
    }
    return w;
}

char Expected10(int sum10)
{
    const int r = 11 - sum10 % 11;
    return r == 11 ? '0' : r == 10 ? 'X' : static_cast<char>('0' + r);
}

char Expected13(int sum13)
{
    const int r = 10 - sum13 % 10;
    return r == 10 ? '0' : static_cast<char>('0' + r);
}

bool StartsWith(const char *s, int len, const char *prefix)
{
    const int n = static_cast<int>(std::strlen(prefix));
    return len >= n && std::memcmp(s, prefix, static_cast<size_t>(n)) == 0;
}

void CheckOne(const char *text, int len, int tag, int k, char code, int j, bool issnMode)
{
    const char *prefix = issnMode ? "ISSN " : "ISBN ";
    if (text == nullptr)
        len = 0;
    if (len > 0 && StartsWith(text, len, prefix)) {
        text += 5;
        len -= 5;
    }
    // One message per record character: a character of several bytes
    // (UTF-8, an ANSEL letter with its mark) is reported once, converted.
    for (int i = 0; i < len;) {
        const int n = RecordCharLength(text + i, len - i);
        if (text[i] == '\0' || std::strchr(kAllowed, text[i]) == nullptr)
            ReportMessage(88, RecordCharToProgram(text + i, n), tag, k, code, j);
        i += n > 0 ? n : 1;
    }
    if (issnMode)
        return;
    IsbnWalk w = WalkIsbn(text, len);
    // With 10 or 13 number characters the text is at least that long, so
    // its last character exists.
    if (w.numberChars == 10) {
        if (w.xPosition == 9)
            w.xPosition = 0;
        const char expected = Expected10(w.sum10);
        const char last = text[len - 1];
        if (last != expected)
            ReportMessage(89, RecordLastChar(text, len), tag, k, code, j, expected);
    } else if (w.numberChars == 13) {
        if (w.xPosition == 12)
            w.xPosition = 0;
        const char expected = Expected13(w.sum13);
        const char last = text[len - 1];
        if (last != expected)
            ReportMessage(89, RecordLastChar(text, len), tag, k, code, j, expected);
    } else {
        ReportMessage(96, w.numberChars, tag, k, code, j);
    }
    if (w.xPosition != 0)
        ReportMessage(97, tag, k, code, j);
}

}  // namespace

void CheckStandardNumber(int tag, char code, bool issnMode)
{
    const FieldEntry *entry = FindField(tag);
    if (entry == nullptr)
        return;
    for (int o = 0; o < entry->occurrenceCount; ++o) {
        if (FindSubfield(tag, o, code, 0) == nullptr)
            break;
        for (int j = 0;; ++j) {
            const Subfield *sf = FindSubfield(tag, o, code, j);
            if (sf == nullptr)
                break;
            CheckOne(sf->text, sf->length, tag, o + 1, code, j + 1, issnMode);
        }
    }
}

void CheckStandardNumbers()
{
    CheckStandardNumber(20, 'a', false);
    CheckStandardNumber(22, 'a', true);
    CheckStandardNumber(440, 'x', true);
    CheckStandardNumber(490, 'x', true);
    CheckStandardNumber(761, 'x', true);
    CheckStandardNumber(761, 'z', true);
}

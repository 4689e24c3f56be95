// Index-key extraction: the driver, key cleaning and the three key makers.
#include "lab/keyext.h"

#include "common/datestr.h"
#include "common/internal_text.h"
#include "common/lebytes.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// kIgnored marks bytes for removal; it and every marker below lie in the control range 6 to 31
// that CleanKey strips.
constexpr unsigned char kIgnored = 0x06;
constexpr unsigned char kRangeMark = 0x08;
constexpr unsigned char kStepMark = 0x09;
constexpr unsigned char kPhraseStart = 0x0C;
constexpr unsigned char kPhraseEnd = 0x0D;
constexpr unsigned char kFilingStart = 0x0F;
constexpr unsigned char kFilingDivider = 0x10;
constexpr unsigned char kFilingEnd = 0x11;
constexpr unsigned kMaxRangeKeys = 20;

bool IsControl(unsigned char c) { return c >= 6 && c <= 31; }

// Bytes of the character at p (1, or 2 for 03 and a second byte).
size_t CharBytes(const char *p)
{
    return (static_cast<unsigned char>(p[0]) == 0x03 && p[1] != 0) ? 2 : 1;
}

// A two-byte character's value is its second byte times 256 plus 3: 03 41 gives 0x4103, the form
// handed to InternalFindChar.
uint32_t CharValue(const char *p)
{
    if (static_cast<unsigned char>(p[0]) == 0x03 && p[1] != 0)
        return static_cast<unsigned char>(p[1]) * 256u + 3u;
    return static_cast<unsigned char>(p[0]);
}

bool InSet(const char *set, const char *p)
{
    if (set == nullptr || *set == 0)
        return false;
    return InternalFindChar(set, CharValue(p)) != nullptr;
}

bool HasMembers(const char *set) { return set != nullptr && *set != 0; }

// First character of the given one-byte value, on character boundaries.
char *FindCode(char *text, unsigned char code)
{
    // Stepping by characters keeps a second byte from matching: in 03 0F the 0F is not found.
    for (char *p = text; *p; p += CharBytes(p))
        if (static_cast<unsigned char>(*p) == code)
            return p;
    return nullptr;
}

// The word list of that number in the loaded description, or null.
DescRef WordListRef(int number)
{
    // A low byte of 255, a negative number or no loaded description gives an empty reference:
    // 0x01FF names no list.
    if ((number & 0xFF) == 255 || number < 0 || !CurrentDbDesc)
        return DescRef();
    return CurrentDbDesc.WordList(static_cast<uint32_t>(number));
}

bool InExclusionList(const KeyExtractRule *rule, const char *word)
{
    DescRef list = WordListRef(rule->exclusion);
    if (!list)
        return false;
    bool found = false;
    // The callback returns true for a word without text or one comparing below word, and false
    // from the first equal or later word on; found is set only on an equal word.
    ForEachWord(list, [&](uint32_t, DescRef w) {
        const char *text = w.TextPtr();
        if (text == nullptr)
            return true;
        int c = InternalCaseCompare(text, word);
        if (c == 0)
            found = true;
        return c < 0;
    });
    return found;
}

// Cuts text to at most max bytes, never leaving the lead byte of a
// two-byte character alone at the end.
void CutToBytes(char *text, size_t max)
{
    // With max 3, a 03 41 b keeps a 03 41, since the b would make 4 bytes.
    size_t at = 0;
    while (text[at]) {
        size_t n = CharBytes(text + at);
        if (at + n > max)
            break;
        at += n;
    }
    text[at] = 0;
}

// Key cleaning of the key at text (in place).  The cleaned key, or null
// when nothing is left.
char *CleanKey(char *text, const KeyExtractRule *rule)
{
    // The range removal also takes out the 06 blanks left by stop words and filing markers.
    if (InternalRemoveRange(text, 6, 31) == 0)
        return nullptr;
    if (HasMembers(rule->removal) && InternalRemoveSet(text, rule->removal) == 0)
        return nullptr;
    char *key = text;
    if (HasMembers(rule->leadingSkip)) {
        key = const_cast<char *>(InternalFindSetMember(text, rule->leadingSkip, 1));
        if (key == nullptr)
            return nullptr;
    }
    if (HasMembers(rule->trailingCut)) {
        if (InternalFindSetMember(key, rule->trailingCut, 1) == nullptr)
            return nullptr;
        *const_cast<char *>(InternalTrailingStart(key, rule->trailingCut)) = 0;
    }
    // maxLength comes from one byte; 0 cuts every key to nothing, so none is passed.
    CutToBytes(key, rule->maxLength);
    return *key ? key : nullptr;
}

int PassKey(KeyExtractContext *ctx, char *key)
{
    ctx->text = key;
    ctx->length = static_cast<uint32_t>(strlen(key)) + 1;
    return ctx->callback ? ctx->callback(ctx) : 0;
}

// Cleans the key at text and hands it on; 0 when nothing is left.
int CleanAndPass(KeyExtractContext *ctx, char *text)
{
    char *key = CleanKey(text, ctx->rule);
    return key ? PassKey(ctx, key) : 0;
}

// Blanks every occurrence of every stop word with code 06 bytes.
void BlankStopWords(char *text, size_t len, const KeyExtractRule *rule)
{
    DescRef list = WordListRef(rule->stopWords);
    std::optional<uint16_t> count = WordListCount(list);
    if (!count)
        return;
    // Words go from last to first; any byte-equal stretch starting on a character boundary becomes
    // 06 bytes, which cleaning removes, and scanning resumes after it.
    for (uint32_t i = *count; i-- > 0;) {
        const char *word = WordListWord(list, i).TextPtr();
        if (word == nullptr || *word == 0)
            continue;
        size_t n = strlen(word);
        size_t at = 0;
        while (at + n <= len && text[at]) {
            if (memcmp(text + at, word, n) == 0) {
                memset(text + at, kIgnored, n);
                at += n;
            } else {
                at += CharBytes(text + at);
            }
        }
    }
}

// Reads the decimal number at p, saturating at INT32_MAX; *end after it.
int32_t ReadNumber(const char *p, const char **end)
{
    // The 64-bit sum is clamped at each digit, so "99999999999" gives INT32_MAX instead of
    // overflowing.
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX)
            v = INT32_MAX;
        ++p;
    }
    if (end)
        *end = p;
    return static_cast<int32_t>(v);
}

// First digit at or after p and before stop (stop null: to the end).
const char *FindDigit(const char *p, const char *stop)
{
    for (; *p && (stop == nullptr || p < stop); p += CharBytes(p))
        if (*p >= '0' && *p <= '9')
            return p;
    return nullptr;
}

// The key type of the index, or -1 when its key definition is unknown.
int IndexKeyType(uint32_t indexId)
{
    if (!CurrentDbDesc)
        return -1;
    uint32_t first = CurrentDbDesc.FirstKeyDefId();
    // Key definitions are numbered from FirstKeyDefId; the unsigned difference also rejects ids
    // below it. The key type is the u16 at byte 1 of the definition.
    if (indexId < first || indexId - first >= CurrentDbDesc.KeyDefCount())
        return -1;
    std::optional<uint16_t> t = CurrentDbDesc.KeyDef(indexId - first).U16(1);
    return t ? *t : -1;
}

// Every divider 10 of text (terminated, from malloc) becomes the first
// character of the separator set sep, so that it separates words as that
// character does.  A two-byte character takes a byte more per divider: the
// text then moves to a new block and the old one is released.  The text,
// or null (the text released) when memory is short.
char *DividersToSeparator(char *text, const char *sep)
{
    // Example: a 10 b with separator 03 41 has one divider, so the 3-byte text moves to a 5-byte
    // block a 03 41 b NUL.
    size_t width = CharBytes(sep);
    if (width == 1) {
        for (char *p = text; (p = FindCode(p, kFilingDivider)) != nullptr; ++p)
            *p = *sep;
        return text;
    }
    size_t dividers = 0;
    for (char *p = text; (p = FindCode(p, kFilingDivider)) != nullptr; ++p)
        ++dividers;
    if (dividers == 0)
        return text;
    size_t len = strlen(text);
    char *wide = static_cast<char *>(malloc(len + dividers + 1));
    if (wide == nullptr) {
        free(text);
        return nullptr;
    }
    char *out = wide;
    for (const char *p = text; *p;) {
        size_t n = CharBytes(p);
        if (static_cast<unsigned char>(*p) == kFilingDivider) {
            memcpy(out, sep, width);
            out += width;
        } else {
            memcpy(out, p, n);
            out += n;
        }
        p += n;
    }
    *out = 0;
    free(text);
    return wide;
}

int CurrentYear()
{
    int y = 0, m = 0, d = 0;
    DayNumberToDate(TodayDayNumber(), &y, &m, &d);
    return y;
}

} // namespace

bool ReadKeyExtractRule(DescRef ref, KeyExtractRule *out)
{
    // The whole rule is checked for size before any field is read; its texts are 4-byte slots at
    // 5, 9, 13 and 21.
    if (out == nullptr || !ref.Covers(0, kKeyExtractRuleSize))
        return false;
    KeyExtractRule r;
    r.flags = *ref.U16(0);
    r.segmentPair = *ref.U16(2);
    r.filingPasses = *ref.U8(4);
    r.leadingSkip = ref.Slot(5).TextPtr();
    r.trailingCut = ref.Slot(9).TextPtr();
    r.removal = ref.Slot(13).TextPtr();
    r.stopWords = *ref.U8(17);
    r.exclusion = *ref.I16(19);
    r.separators = ref.Slot(21).TextPtr();
    r.maxLength = *ref.U8(25);
    *out = r;
    return true;
}

// A group 0F X 10 Y 11 keeps X in mode 1 and Y otherwise, so 0F ab 10 xy 11 z gives abz in mode 1
// and xyz in mode 2; a group 0F X 11 keeps X except in mode 2. Markers become 06, and once any 0F
// is met all 06 bytes are removed and the length, terminator included, is stored.
int ApplyFilingMarkers(char *text, int mode, uint32_t *outLength)
{
    bool met = false;
    int result = 0;
    char *p = text;
    while ((p = FindCode(p, kFilingStart)) != nullptr) {
        met = true;
        *p = static_cast<char>(kIgnored);
        char *x = p + 1;
        char *divider = nullptr;
        char *end = nullptr;
        // The search stops at the first 11; only the first 10 before it divides the group.
        for (char *q = x; *q; q += CharBytes(q)) {
            unsigned char c = static_cast<unsigned char>(*q);
            if (c == kFilingEnd) {
                end = q;
                break;
            }
            if (c == kFilingDivider && divider == nullptr)
                divider = q;
        }
        // A 0F with neither 10 nor 11 after it ends the scan, the 0F itself already blanked.
        if (divider == nullptr && end == nullptr)
            break;
        if (divider == nullptr) { // 0F X 11
            if (mode == 2)
                memset(x, kIgnored, end - x);
            *end = static_cast<char>(kIgnored);
            p = end + 1;
            continue;
        }
        // The result becomes 1 once any group has a divider, whatever the mode.
        result = 1;
        *divider = static_cast<char>(kIgnored);
        char *y = divider + 1;
        // Without 11, Y runs to the end and is kept in every mode; mode 1 keeps X as well.
        if (end == nullptr) { // 0F X 10 Y, no end
            if (mode != 1)
                memset(x, kIgnored, divider - x);
            break;
        }
        if (mode == 1)
            memset(y, kIgnored, end - y);
        else
            memset(x, kIgnored, divider - x);
        *end = static_cast<char>(kIgnored);
        p = end + 1;
    }
    if (met) {
        int n = InternalRemoveRange(text, kIgnored, kIgnored);
        if (outLength)
            *outLength = static_cast<uint32_t>(n) + 1;
    }
    return result;
}

int StripFilingMarkers(char *text)
{
    // Keeps the shown form, then strips every control byte; the result is the remaining length.
    ApplyFilingMarkers(text, 1, nullptr);
    return InternalRemoveRange(text, 6, 31);
}

int IsExcludedWord(KeyExtractContext *ctx)
{
    if (ctx == nullptr || ctx->rule == nullptr || ctx->text == nullptr)
        return 0;
    return InExclusionList(ctx->rule, ctx->text) ? 1 : 0;
}

int PhraseKeys(KeyExtractContext *ctx)
{
    const KeyExtractRule *rule = ctx->rule;
    char *text = ctx->text;
    bool firstWord = false;
    if (WordListRef(rule->exclusion)) {
        const char *p = text;
        // Only with an exclusion list: skip leading separators and control bytes other than 0C,
        // then check that the first word is followed by a separator; text opening with the phrase
        // mark 0C never qualifies.
        while (*p && ((IsControl(static_cast<unsigned char>(*p)) && *p != kPhraseStart) ||
                      InSet(rule->separators, p)))
            p += CharBytes(p);
        if (*p && *p != kPhraseStart) {
            while (*p && !InSet(rule->separators, p))
                p += CharBytes(p);
            firstWord = *p != 0;
        }
    }
    char *key = CleanKey(text, rule);
    if (key == nullptr)
        return 0;
    // The callback sees the whole cleaned key first; the same buffer is then cut at its first
    // separator, so the callback must not keep ctx->text.
    int r = PassKey(ctx, key);
    if (r != 0 || !firstWord)
        return r;
    // The first word of the cleaned key, cut at its separator.
    char *w = key;
    while (*w && InSet(rule->separators, w))
        w += CharBytes(w);
    char *sep = w;
    while (*sep && !InSet(rule->separators, sep))
        sep += CharBytes(sep);
    if (*sep == 0)
        return 0; // no separator left in the cleaned key: no second key
    char *rest = sep + CharBytes(sep);
    *sep = 0;
    if (HasMembers(rule->trailingCut) && *w)
        *const_cast<char *>(InternalTrailingStart(w, rule->trailingCut)) = 0;
    // The rest after the first word is passed as a second key only when that word is listed: with
    // blank as separator and "the" listed, "the quick fox" gives "the quick fox" and then "quick
    // fox", as far as cleaning leaves them.
    if (!InExclusionList(rule, w))
        return 0;
    if (HasMembers(rule->leadingSkip)) {
        rest = const_cast<char *>(InternalFindSetMember(rest, rule->leadingSkip, 1));
        if (rest == nullptr)
            return 0;
    }
    return CleanAndPass(ctx, rest);
}

int WordKeys(KeyExtractContext *ctx)
{
    const KeyExtractRule *rule = ctx->rule;
    char *p = ctx->text;
    while (*p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if ((IsControl(c) && c != kPhraseStart) || InSet(rule->separators, p)) {
            p += CharBytes(p);
            continue;
        }
        char *next;
        bool phrase = c == kPhraseStart;
        char *start = p;
        // A phrase 0C to 0D is one key, separators included, and bypasses the exclusion list;
        // without 0D it runs to the end.
        if (phrase) {
            start = p + 1;
            char *end = FindCode(start, kPhraseEnd);
            if (end) {
                *end = 0;
                next = end + 1;
            } else {
                next = start + strlen(start);
            }
        } else {
            char *q = p;
            while (*q && !InSet(rule->separators, q))
                q += CharBytes(q);
            // The terminator is written over the separator's first byte; the next word starts
            // after the whole separator character.
            if (*q) {
                next = q + CharBytes(q);
                *q = 0;
            } else {
                next = q;
            }
        }
        char *key = CleanKey(start, rule);
        if (key && (phrase || !InExclusionList(rule, key))) {
            int r = PassKey(ctx, key);
            if (r != 0)
                return r;
        }
        p = next;
    }
    return 0;
}

int RangeKeys(KeyExtractContext *ctx)
{
    char *text = ctx->text;
    int keyType = IndexKeyType(ctx->indexId);
    if (keyType < 0)
        return 0; // no key definition: the key type is unknown
    // Key type 0x4100 takes decimal text keys; any other type takes 4-byte little-endian numbers
    // whose length of 4 leaves out the terminator.
    bool textKeys = keyType == 0x4100;
    const char *stepMark = FindCode(text, kStepMark);
    int32_t step = 1;
    if (stepMark) {
        const char *d = FindDigit(stepMark + 1, nullptr);
        if (d)
            step = ReadNumber(d, nullptr);
        // A step of 0 or less, or no number after 09, means 1.
        if (step <= 0)
            step = 1;
    }
    const char *rangeMark = nullptr;
    for (const char *p = text; *p && (stepMark == nullptr || p < stepMark); p += CharBytes(p))
        if (static_cast<unsigned char>(*p) == kRangeMark) {
            rangeMark = p;
            break;
        }
    if (rangeMark == nullptr) {
        // Without a range only a text-key index keeps the text, cleaned, and only when there is no
        // step mark.
        if (textKeys && stepMark == nullptr)
            return CleanAndPass(ctx, text) & 0xFFFF;
        return 0;
    }
    // The first number anywhere before 09 is the lower bound, even when it follows 08: 08 2000
    // gives 2000 to 2000.
    const char *d = FindDigit(text, stepMark);
    if (d == nullptr)
        return 0;
    int32_t a = ReadNumber(d, nullptr);
    const char *d2 = FindDigit(rangeMark + 1, stepMark);
    // No number after 08 means up to the current year; reversed bounds are swapped.
    int32_t b = d2 ? ReadNumber(d2, nullptr) : CurrentYear();
    if (a > b) {
        int32_t t = a;
        a = b;
        b = t;
    }
    char key[12];
    int64_t v = a;
    // Example: 1990 08 2000 09 5 yields 1990, 1995 and 2000; a range of 40 values stops after 20
    // keys. The 64-bit counter cannot wrap near INT32_MAX.
    for (unsigned n = 0; n < kMaxRangeKeys && v <= b; ++n, v += step) {
        if (textKeys) {
            IntToText(static_cast<int32_t>(v), key);
            ctx->length = static_cast<uint32_t>(strlen(key)) + 1;
        } else {
            StoreLe32(reinterpret_cast<unsigned char *>(key), static_cast<uint32_t>(v));
            key[4] = 0;
            ctx->length = 4;
        }
        ctx->text = key;
        int r = ctx->callback ? ctx->callback(ctx) : 0;
        // ctx->text is set back because key lives in this call's stack frame; callback results are
        // cut to their low 16 bits.
        if (r != 0) {
            ctx->text = text;
            return r & 0xFFFF;
        }
    }
    ctx->text = text;
    return 0;
}

int RunKeyMaker(KeyExtractContext *ctx)
{
    switch (ctx->rule->flags & kKeyMakerMask) {
    case 0:
        return PhraseKeys(ctx);
    case 1:
        return WordKeys(ctx);
    case 2:
        return RangeKeys(ctx);
    default:
        return 0;
    }
}

int SegmentKeys(KeyExtractContext *ctx)
{
    // Segments are marked by the pair 14/15, 16/17 or 18/19; a segmentPair of 3 or more falls back
    // to the first pair.
    static const unsigned char kMarkers[3][2] = {{0x14, 0x15}, {0x16, 0x17}, {0x18, 0x19}};
    const KeyExtractRule *rule = ctx->rule;
    unsigned pair = rule->segmentPair < 3 ? rule->segmentPair : 0;
    unsigned char s = kMarkers[pair][0], e = kMarkers[pair][1];
    char *text = ctx->text;
    bool whole = (rule->flags & kKeyWholeWithSegments) != 0;
    char *start = FindCode(text, s);
    if (start == nullptr)
        return whole ? RunKeyMaker(ctx) : 0;
    size_t len = strlen(text);
    char *work = static_cast<char *>(malloc(len + 1));
    if (work == nullptr)
        return 8;
    int r = 0;
    if (whole) {
        memcpy(work, text, len + 1);
        ctx->text = work;
        ctx->length = static_cast<uint32_t>(len) + 1;
        r = RunKeyMaker(ctx);
    }
    // A segment without its end marker runs to the end of the text and is the last; a nonzero
    // result stops at once.
    while (r == 0 && start != nullptr) {
        char *seg = start + 1;
        char *end = FindCode(seg, e);
        size_t n = end ? static_cast<size_t>(end - seg) : strlen(seg);
        memcpy(work, seg, n);
        work[n] = 0;
        ctx->text = work;
        ctx->length = static_cast<uint32_t>(n) + 1;
        r = RunKeyMaker(ctx);
        if (r != 0 || end == nullptr)
            break;
        *end = static_cast<char>(kIgnored);
        start = FindCode(seg, s);
    }
    free(work);
    return r;
}

int KeyExtract(KeyExtractContext *ctx)
{
    if (ctx == nullptr || ctx->rule == nullptr)
        return 0;
    const KeyExtractRule *rule = ctx->rule;
    // The input need not be terminated: length bytes are copied and a NUL added, and a NUL inside
    // cuts the text there. A null text counts as empty.
    size_t len = ctx->text ? ctx->length : 0;
    char *copy = static_cast<char *>(malloc(len + 1));
    if (copy == nullptr)
        return 8;
    if (len)
        memcpy(copy, ctx->text, len);
    copy[len] = 0;
    len = strlen(copy);
    ctx->text = copy;
    ctx->length = static_cast<uint32_t>(len) + 1;
    BlankStopWords(copy, len, rule);

    auto run = [&](char *t) {
        ctx->text = t;
        ctx->length = static_cast<uint32_t>(strlen(t)) + 1;
        return (rule->flags & kKeySegmentsOnly) ? SegmentKeys(ctx) : RunKeyMaker(ctx);
    };

    int r = 0;
    // With kKeyDividerIsSeparator, 10 separates words and both sides of a filing group stay in the
    // one text.
    if (rule->flags & kKeyDividerIsSeparator) {
        if (HasMembers(rule->separators)) {
            copy = DividersToSeparator(copy, rule->separators);
            if (copy == nullptr)
                return 8;
        }
        r = run(copy);
    } else if (rule->filingPasses != 0 && FindCode(copy, kFilingStart) != nullptr) {
        char *second = static_cast<char *>(malloc(len + 1));
        if (second == nullptr) {
            free(copy);
            return 8;
        }
        memcpy(second, copy, len + 1);
        int filed = ApplyFilingMarkers(copy, 2, nullptr);
        int shown = ApplyFilingMarkers(second, 1, nullptr);
        if (filed)
            r = run(copy);
        if (r == 0 && (shown || !filed))
            r = run(second);
        free(second);
    } else {
        r = run(copy);
    }
    free(copy);
    return r;
}

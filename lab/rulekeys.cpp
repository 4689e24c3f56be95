// Composite keys of key rules: the alternatives of every part, combined in
// odometer order, each key handed to the caller's callback.
#include "lab/ruletext.h"

#include "common/internal_text.h"
#include "lab/dispfmt_util.h"
#include "lab/rulefields.h"

#include <cstdlib>
#include <cstring>

using namespace rulefields;

namespace {

// 27 opens an ascending part and starts the key's tail, 28 opens a descending part, and 29 closes
// a part.
constexpr char kPartMarker = 27;
constexpr char kDescendingMarker = 28;
constexpr char kPartEnd = 29;
constexpr char kNonFilingStart = 0x0F;
constexpr char kNonFilingEnd = 0x11;
constexpr char kBlank = 0x20;
// Part text budget plus markers, article codes and the tail.
constexpr int kKeyBytes = 256;

// One key part: Collect fills it from occurrence j of the rule's field 46, and generation steps
// choice from 0 to count - 1.
struct Part {
    bool extracted = false;
    bool emptyWithoutText = false; // field 44
    bool article = false;          // field 45
    bool descending = false;       // field 46
    int first = 0;                 // first slot of its alternatives
    int count = 1;                 // alternatives (at least one)
    bool slotless = true;          // its one alternative is empty and has no slot
    int choice = 0;
    int start = 0;                 // where its marker stands in the key
};

// Owns every alternative text and frees them on destruction; a part's alternatives are the slots
// first to first + count - 1.
struct Generation {
    char *slots[kMaxKeyAlternatives] = {};
    int used = 0;
    Part parts[kMaxKeyParts];
    int count = 0;
    DescRef articles;

    ~Generation()
    {
        for (int i = 0; i < used; ++i)
            free(slots[i]);
    }

    const char *Alternative(const Part &p) const { return p.slotless ? nullptr : slots[p.first + p.choice]; }

    void Collect(LabRec *source, LabRec *keyRule)
    {
        for (int j = 0; j < count; ++j) {
            Part &p = parts[j];
            Held part;
            // With the slots full or the part not extracted, the part keeps one empty alternative
            // and is never marked descending.
            if (used >= kMaxKeyAlternatives || ExtractSubRecord(keyRule, 46, j, &part.rec) != 1)
                continue; // one empty alternative
            p.extracted = true;
            p.emptyWithoutText = SignedByte(&part.rec, 44) != 0;
            p.article = SignedByte(&part.rec, 45) != 0;
            p.descending = Byte(&part.rec, 46) != 0;
            // Field 41 decides whether every derived-text rule of field 43 adds its texts, or only
            // the first one that yields any.
            bool every = Byte(&part.rec, 41) != 0;
            int start = used;
            unsigned rules = SubCount(&part.rec, 43);
            for (unsigned r = 0; r < rules && used < kMaxKeyAlternatives; ++r) {
                Held rule;
                if (ExtractSubRecord(&part.rec, 43, r, &rule.rec) != 1)
                    continue;
                int got = DerivedTexts(source, &rule.rec, slots + used, kMaxKeyAlternatives - used);
                used += got;
                if (got > 0 && !every)
                    break;
            }
            // Only when no derived-text rule gave a text are the combined-text rules of field 42
            // tried, in order, until one yields a text.
            if (used == start) {
                unsigned combined = SubCount(&part.rec, 42);
                for (unsigned r = 0; r < combined && used == start; ++r) {
                    Held rule;
                    if (ExtractSubRecord(&part.rec, 42, r, &rule.rec) != 1)
                        continue;
                    char *text = nullptr;
                    if (CombinedText(source, &rule.rec, &text) && text)
                        slots[used++] = text;
                }
            }
            if (used > start) {
                p.first = start;
                p.count = used - start;
                p.slotless = false;
            }
        }
    }

    // Whether the first word of text (up to its first blank) is an article.
    bool StartsWithArticle(const char *text, size_t bytes) const
    {
        // No blank in the first bytes, or a leading blank, means no first word; a word of
        // kKeyBytes bytes or more is never an article.
        const char *blank = static_cast<const char *>(memchr(text, kBlank, bytes));
        if (blank == nullptr || blank == text)
            return false;
        size_t n = static_cast<size_t>(blank - text);
        char word[kKeyBytes];
        if (n >= sizeof word)
            return false;
        memcpy(word, text, n);
        word[n] = 0;
        bool found = false;
        ForEachWord(articles, [&](uint32_t, DescRef w) {
            const char *a = w.TextPtr();
            if (a && InternalCaseCompare(a, word) == 0)
                found = true;
            return !found;
        });
        return found;
    }

    // Builds the key from part j on; returns its length (without the tail).
    int Build(char *key, int j)
    {
        // Parts before j keep the choices of the last key, so their bytes stay in key and building
        // resumes at part j's recorded start.
        int len = j > 0 ? parts[j].start : 0;
        for (int i = j; i < count; ++i) {
            Part &p = parts[i];
            p.start = len;
            int budget = kKeyTextBudget - len;
            key[len++] = (p.extracted && p.descending) ? kDescendingMarker : kPartMarker;
            const char *alt = Alternative(p);
            bool hasText = alt && *alt;
            // No budget left, or an empty alternative in a part flagged by field 44, adds only the
            // marker, plus 29 only for the last part.
            if (budget < 1 || (!hasText && p.emptyWithoutText)) {
                if (i == count - 1)
                    key[len++] = kPartEnd;
                continue;
            }
            if (!hasText) {
                key[len++] = kPartEnd;
                continue;
            }
            size_t n = dispfmt::FitBytes(alt, static_cast<size_t>(budget));
            // Two spare bytes hold the markers; e.g. "The cat" with n = 7 has its blank at 3, so
            // word = 4 and the key gets 0x0F "The " 0x11 "cat" 29.
            if (p.article && budget - static_cast<int>(n) >= 2 && StartsWithArticle(alt, n)) {
                const char *blank = static_cast<const char *>(memchr(alt, kBlank, n));
                size_t word = static_cast<size_t>(blank - alt) + 1;
                key[len++] = kNonFilingStart;
                memcpy(key + len, alt, word);
                len += static_cast<int>(word);
                key[len++] = kNonFilingEnd;
                memcpy(key + len, alt + word, n - word);
                len += static_cast<int>(n - word);
            } else {
                memcpy(key + len, alt, n);
                len += static_cast<int>(n);
            }
            key[len++] = kPartEnd;
        }
        return len;
    }
};

// Whether the key has more than one byte after its leading bytes 27 to 29.
bool HasText(const char *key)
{
    // E.g. a key of only empty parts, 27 29 27 '1', leaves "1" after the skipped bytes, a length
    // of 1, so it has no text.
    const char *p = key;
    while (*p >= kPartMarker && *p <= kPartEnd)
        ++p;
    return strlen(p) > 1;
}

} // namespace

// Builds one key for every combination of the parts' alternatives and passes each to the callback;
// returns how many the callback accepted.
int GenerateRuleKeys(const RecordId *source, const RecordId *keyRule, RuleKeyCallback callback, void *context)
{
    if (source == nullptr || keyRule == nullptr || callback == nullptr)
        return 0;
    RecordId ruleId, sourceId;
    CopyRecordId(keyRule, &ruleId);
    CopyRecordId(source, &sourceId);
    Held rule, src;
    if (LoadLabRecord(&rule.rec, &ruleId) != 0 || LoadLabRecord(&src.rec, &sourceId) != 0)
        return 0;
    Generation g;
    unsigned parts = SubCount(&rule.rec, 46);
    g.count = parts > kMaxKeyParts ? kMaxKeyParts : static_cast<int>(parts);
    if (g.count == 0)
        return 0;
    if (CurrentDbDesc && CurrentDbDesc.FormatWordList() != 255)
        g.articles = CurrentDbDesc.WordList(CurrentDbDesc.FormatWordList());
    g.Collect(&src.rec, &rule.rec);
    // Field 45 of the key rule keeps keys without text from the callback; they still advance the
    // combinations.
    const bool skipEmpty = Byte(&rule.rec, 45) != 0;

    char key[kKeyBytes];
    int accepted = 0;
    int from = 0;
    for (;;) {
        int len = g.Build(key, from);
        int keyEnd = len;
        // The tail is 27 then '1' for keys built before any was accepted, '0' after; the next
        // Build writes over it from a part start at or below len.
        key[keyEnd++] = kPartMarker;
        key[keyEnd++] = accepted == 0 ? '1' : '0';
        key[keyEnd] = 0;
        if (!skipEmpty || HasText(key)) {
            // A callback result of 0 stops generation, and that key is not counted.
            if (callback(source, key, context) == 0)
                break;
            ++accepted;
        }
        // The last part that can still advance is advanced and later parts reset; e.g. counts 2,
        // 1, 3 at choices 0, 0, 2 move to 1, 0, 0, built from part 0.
        int j = g.count - 1;
        while (j >= 0 && g.parts[j].choice + 1 >= g.parts[j].count)
            --j;
        if (j < 0)
            break;
        ++g.parts[j].choice;
        for (int i = j + 1; i < g.count; ++i)
            g.parts[i].choice = 0;
        from = j;
    }
    return accepted;
}

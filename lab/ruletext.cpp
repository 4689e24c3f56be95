// Derived, joined and combined texts of rule records, and the character
// filters of derived-text rules.
#include "lab/ruletext.h"

#include "common/internal_text.h"
#include "common/marcconv.h"
#include "lab/dispfmt.h"
#include "lab/dispfmt_util.h"
#include "lab/rulefields.h"

#include <cstdlib>
#include <cstring>

using namespace rulefields;

namespace {

// A byte 0x03 with a non-NUL byte after it starts a two-byte character; CharValue packs it as
// second byte * 256 + 3, e.g. 0x03 0x41 gives 16643.
size_t CharLen(const char *p) { return (static_cast<unsigned char>(p[0]) == 0x03 && p[1] != 0) ? 2 : 1; }

uint32_t CharValue(const char *p)
{
    if (CharLen(p) == 2)
        return static_cast<unsigned char>(p[1]) * 256u + 3u;
    return static_cast<unsigned char>(p[0]);
}

bool InSet(const char *set, const char *p) { return set != nullptr && InternalFindChar(set, CharValue(p)) != nullptr; }

// The identifier's text in the internal code.
void RecordIdInternal(const LabRec *rec, char *out)
{
    char id[kRecordIdTextSize];
    FormatRecordId(LabRecRecordId(rec), id);
    Latin2StringToInternal(id, out);
}

// A rule applies when its type field equals the source's low type byte, or its class field is 47
// or equals the source's low class byte.
bool Applies(const LabRec *source, const LabRec *rule, int classField, int typeField)
{
    if (Has(rule, typeField) && I16(rule, typeField) == (LabRecType(source) & 0xFF))
        return true;
    if (Has(rule, classField)) {
        int c = I16(rule, classField);
        if (c == 47 || c == (LabRecClass(source) & 0xFF))
            return true;
    }
    return false;
}

// Appends a copy of text to the list; false when memory is short.
bool Append(char **list, int *count, const char *text)
{
    // The list gets its own copy; Append does not check capacity, so callers keep count below it.
    char *c = dispfmt::CopyText(text);
    if (c == nullptr)
        return false;
    list[(*count)++] = c;
    return true;
}

// Filters text into a derived-text area and appends it.
bool AppendFiltered(char **list, int *count, const char *text, const LabRec *rule)
{
    char area[kDerivedArea];
    // The text is cut to kDerivedArea - 1 bytes, leaving room for the NUL, before the rule's
    // filters run.
    size_t n = dispfmt::FitBytes(text, kDerivedArea - 1);
    memcpy(area, text, n);
    area[n] = 0;
    ApplyCharFilters(area, sizeof area, rule);
    return Append(list, count, area);
}

// Writes text at *pos within room bytes (room shrinks by what was written).
void Put(char **pos, int *room, const char *text)
{
    // The NUL lands after the bytes counted against room, so the buffer needs one byte beyond
    // room.
    if (text == nullptr || *room <= 0)
        return;
    size_t n = dispfmt::FitBytes(text, static_cast<size_t>(*room));
    memcpy(*pos, text, n);
    *pos += n;
    **pos = 0;
    *room -= static_cast<int>(n);
}

} // namespace

// Filters text in place in three steps: the character sets of fields 27, 29, 30 and 31, then the
// byte limit of field 32, then zero padding of the first digit run to the width of field 28.
void ApplyCharFilters(char *text, size_t capacity, const LabRec *rule)
{
    if (text == nullptr || capacity == 0)
        return;
    const char *allowed = Text(rule, 27), *removed = Text(rule, 29), *stops = Text(rule, 30),
               *skipped = Text(rule, 31);
    if (allowed || removed || stops || skipped) {
        char *out = text;
        bool kept = false;
        for (const char *p = text; *p;) {
            size_t n = CharLen(p);
            bool keep = true;
            // Skipped characters drop only before the first kept one; a stop character ends the
            // text once one is kept; e.g. skipped " " and stops "," turn "  ab,cd" into "ab".
            if (!kept && InSet(skipped, p)) {
                keep = false;
            } else if (InSet(stops, p)) {
                if (kept)
                    break;
                keep = false;
            } else if (InSet(removed, p)) {
                keep = false;
            } else if (allowed && !InSet(allowed, p)) {
                keep = false;
            }
            if (keep) {
                memmove(out, p, n);
                out += n;
                kept = true;
            }
            p += n;
        }
        *out = 0;
    }
    // A limit of 0 means none; the cut goes through FitBytes like the other cuts.
    unsigned m = Byte(rule, 32);
    if (m != 0 && strlen(text) > m)
        text[dispfmt::FitBytes(text, m)] = 0;
    int w = SignedByte(rule, 28);
    if (w > 0) {
        // The run starts at the first character of text found in the digit set; without a digit,
        // or with a run already w long, nothing changes.
        char *run = const_cast<char *>(InternalFindSetMember(text, "0123456789", 0));
        if (run == nullptr)
            return;
        size_t r = 0;
        while (run[r] >= '0' && run[r] <= '9')
            ++r;
        if (r >= static_cast<size_t>(w))
            return;
        // E.g. w = 4 and "No 7a": the run at 3 has r = 1, gap = 3, and the text becomes "No
        // 0007a".
        size_t gap = static_cast<size_t>(w) - r;
        size_t len = strlen(text);
        size_t at = static_cast<size_t>(run - text);
        size_t max = capacity - 1;
        // The run and the rest move right; what passes the area's end is lost.
        size_t keep = len - at;
        if (at + gap > max)
            gap = max - at;
        if (at + gap + keep > max)
            keep = max - at - gap;
        memmove(run + gap, run, keep);
        memset(run, '0', gap);
        run[gap + keep] = 0;
        dispfmt::DropLoneEscape(text);
    }
}

// Appends up to capacity texts of the rule's source choice, each a copy the list owns, and returns
// how many; a rule failing fields 36 and 37 gives none.
int DerivedTexts(LabRec *source, LabRec *rule, char **list, int capacity)
{
    if (source == nullptr || rule == nullptr || capacity < 1 || !Applies(source, rule, 36, 37))
        return 0;
    int v = SourceChoice(source, rule);
    if (v < 0)
        return 0;
    // With field 26 set one text gives the occurrence count; otherwise a field gives one text per
    // occurrence, but only the first unless field 35 is set.
    bool counting = Byte(rule, 26) != 0;
    unsigned k = 1;
    if (v > 1 && !counting) {
        k = OccurrenceCount(source, v);
        if (Byte(rule, 35) == 0 && k > 1)
            k = 1;
    }
    if (k == 0)
        return 0;
    int t = v > 1 ? FieldType(source, v) : 0;
    int count = 0;
    for (unsigned i = 0; i < k && count < capacity; ++i) {
        // The type, identifier, a count, or a field that neither links nor holds sub-records gives
        // its text directly, filtered in a kDerivedArea area; an absent value gives an empty text.
        if (counting || v <= 1 || !(IsLink(t) || IsSub(t))) {
            char area[kDerivedArea];
            area[0] = 0;
            if (v == 0) {
                IntToText(LabRecType(source) & 0xFF, area);
            } else if (v == 1) {
                RecordIdInternal(source, area);
            } else if (counting) {
                IntToText(static_cast<int32_t>(OccurrenceCount(source, v)), area);
            } else {
                const unsigned char *value = FieldValuePtr(source, v, i);
                if (value)
                    ValueText(value, t & 0x7FFF, nullptr, area, sizeof area);
            }
            ApplyCharFilters(area, sizeof area, rule);
            if (!Append(list, &count, area))
                break;
            continue;
        }
        Held linked;
        // A record that cannot be opened gives the missing-record marker, unfiltered.
        if (!OpenLinked(source, v, i, &linked.rec)) {
            if (!Append(list, &count, FixedText(kMissingRecordMarker)))
                break;
            continue;
        }
        unsigned subs = SubCount(rule, 34);
        if (subs == 0) {
            char *main = nullptr;
            MainFieldText(&linked.rec, &main, 0);
            bool ok = AppendFiltered(list, &count, main ? main : FixedText(kMissingRecordMarker), rule);
            free(main);
            if (!ok)
                break;
            continue;
        }
        // The first field-34 sub-rule yielding texts on the linked record is used; only its first
        // text also gets this rule's filters.
        for (unsigned j = 0; j < subs; ++j) {
            Held sub;
            if (ExtractSubRecord(rule, 34, j, &sub.rec) != 1)
                continue;
            int got = DerivedTexts(&linked.rec, &sub.rec, list + count, capacity - count);
            if (got > 0) {
                char *first = list[count];
                char area[kDerivedArea];
                size_t n = dispfmt::FitBytes(first, kDerivedArea - 1);
                memcpy(area, first, n);
                area[n] = 0;
                ApplyCharFilters(area, sizeof area, rule);
                char *c = dispfmt::CopyText(area);
                if (c != nullptr) {
                    free(first);
                    list[count] = c;
                }
                count += got;
                break;
            }
        }
    }
    return count;
}

// Tries the field-43 sub-rules of the loaded rule in order until one gives a text; the capacity of
// 1 allows at most one. Returns 0 with it, else 91 with null.
int DerivedText(LabRec *source, const RecordId *ruleId, char **text)
{
    *text = nullptr;
    if (ruleId == nullptr)
        return 91;
    RecordId id;
    CopyRecordId(ruleId, &id);
    Held rule;
    if (LoadLabRecord(&rule.rec, &id) != 0)
        return 91;
    unsigned n = SubCount(&rule.rec, 43);
    for (unsigned j = 0; j < n && *text == nullptr; ++j) {
        Held sub;
        if (ExtractSubRecord(&rule.rec, 43, j, &sub.rec) == 1)
            DerivedTexts(source, &sub.rec, text, 1);
    }
    return *text ? 0 : 91;
}

// Writes prefix field 43, each occurrence's text with separator field 41 between, then suffix
// field 42, within room bytes; returns 1 when a text was written.
int JoinedText(LabRec *source, LabRec *rule, char *out, int room)
{
    if (out == nullptr || source == nullptr || rule == nullptr)
        return 0;
    *out = 0;
    char *pos = out;
    int v = SourceChoice(source, rule);
    // Without a source choice the default text of field 40 is written alone, with no prefix or
    // suffix.
    if (v < 0) {
        const char *def = Text(rule, 40);
        if (def == nullptr)
            return 0;
        Put(&pos, &room, def);
        return 1;
    }
    // The count is compared as a signed number: a negative maximum leaves
    // no occurrence to show.
    long k = v > 1 ? static_cast<long>(OccurrenceCount(source, v)) : 1;
    // E.g. field 39 = -1 with three occurrences gives k = -1, and the loop below shows none.
    int m = SignedByte(rule, 39);
    if (m != 0 && m < k)
        k = m;
    const char *sep = Text(rule, 41);
    Put(&pos, &room, Text(rule, 43));
    int t = v > 1 ? FieldType(source, v) : 0;
    bool produced = false;
    for (unsigned i = 0; static_cast<long>(i) < k; ++i) {
        // A linked or sub-record occurrence takes its main field text, or the first text of the
        // field-38 sub-rules; an empty text is skipped with its separator.
        if (v > 1 && (IsLink(t) || IsSub(t))) {
            Held linked;
            if (!OpenLinked(source, v, i, &linked.rec)) {
                if (produced)
                    Put(&pos, &room, sep);
                Put(&pos, &room, FixedText(kMissingRecordMarker));
                produced = true;
                continue;
            }
            char *text = nullptr;
            unsigned subs = SubCount(rule, 38);
            if (subs == 0) {
                MainFieldText(&linked.rec, &text, 0);
            } else {
                for (unsigned j = 0; j < subs && text == nullptr; ++j) {
                    Held sub;
                    if (ExtractSubRecord(rule, 38, j, &sub.rec) == 1)
                        CombinedText(&linked.rec, &sub.rec, &text);
                }
            }
            if (text && *text) {
                if (produced)
                    Put(&pos, &room, sep);
                Put(&pos, &room, text);
                produced = true;
            }
            free(text);
            continue;
        }
        // Plain values get a separator before every occurrence after the first, even after an
        // empty one.
        if (i > 0)
            Put(&pos, &room, sep);
        char area[kJoinedArea];
        area[0] = 0;
        if (v == 0) {
            IntToText(LabRecType(source) & 0xFF, area);
        } else if (v == 1) {
            RecordIdInternal(source, area);
        } else {
            const unsigned char *value = FieldValuePtr(source, v, i);
            if (value)
                ValueText(value, t & 0x7FFF, nullptr, area, sizeof area);
        }
        Put(&pos, &room, area);
        produced = true;
    }
    // Without a text the prefix stays written; the caller counts it in
    // its room all the same.
    if (!produced)
        return 0;
    Put(&pos, &room, Text(rule, 42));
    return 1;
}

// Concatenates the JoinedText of each field-43 sub-rule into one buffer, returned in *text for the
// caller to free; *text is untouched when fields 45 and 46 do not match.
int CombinedText(LabRec *source, LabRec *rule, char **text)
{
    if (source == nullptr || rule == nullptr || !Applies(source, rule, 45, 46))
        return 0;
    *text = nullptr;
    char *buf = static_cast<char *>(calloc(kCombinedBuffer, 1));
    if (buf == nullptr)
        return 0;
    int room = kCombinedRoom;
    bool any = false;
    unsigned n = SubCount(rule, 43);
    for (unsigned j = 0; j < n && room > 0; ++j) {
        Held sub;
        if (ExtractSubRecord(rule, 43, j, &sub.rec) != 1)
            continue;
        size_t before = strlen(buf);
        if (JoinedText(source, &sub.rec, buf + before, room))
            any = true;
        // room shrinks by what the join wrote, its prefix included even when it returned 0.
        room -= static_cast<int>(strlen(buf) - before);
    }
    if (!any) {
        free(buf);
        return 0;
    }
    *text = buf;
    return 1;
}

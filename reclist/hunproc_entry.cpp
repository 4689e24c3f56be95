// Entry markers, co-author entries and the authorship class.
#include "reclist/hunproc_entry.h"

#include "reclist/classify.h"
#include "reclist/fields.h"
#include "reclist/hunproc_msg.h"
#include "reclist/hunproc_rules.h"
#include "reclist/hunproc_title.h"


namespace {

// When RecordKind equals this value, DetermineAuthorship returns 12 after the two entry checks and
// assigns no class.
constexpr int kSeriesKind = 51;

// The tags a tag stands for: 100 for 100, 110, 111; 700 for 700, 710, 711.
int FamilyTags(int tag, int tags[3])
{
    // The return value is the count written to tags, 3 or 1, and callers loop over exactly that
    // many.
    if (tag == 100 || tag == 700) {
        tags[0] = tag;
        tags[1] = tag + 10;
        tags[2] = tag + 11;
        return 3;
    }
    tags[0] = tag;
    return 1;
}

bool IsAddedNameTag(int tag)
{
    return tag == 700 || tag == 710 || tag == 711;
}

// The entry marker of an occurrence: indicator 1 of 245, indicator 2 of
// every other tag; -1 when the occurrence is too short to hold it.
int EntryMarker(int tag, const FieldOccurrence *occ)
{
    return OccurrenceIndicator(occ, tag == 245 ? 0 : 1);
}

// The first subfield with the code, compared as an unsigned byte, or null if there is none.
const Subfield *FirstCode(const FieldOccurrence *occ, int code)
{
    for (int i = 0; i < occ->subfieldCount; i++)
        if (occ->subfields[i].code == static_cast<unsigned char>(code))
            return &occ->subfields[i];
    return nullptr;
}

// A contributor entry carries a relator ($4) or a function ($x).
bool IsContributor(const FieldOccurrence *occ)
{
    return FirstCode(occ, '4') || FirstCode(occ, 'x');
}

// An entry with no occurrences counts as absent, so callers may read occurrences[0] of any result.
const FieldEntry *Present(int tag)
{
    const FieldEntry *e = FindField(tag);
    return (e && e->occurrenceCount > 0) ? e : nullptr;
}

// The word that fills "%stétel" in the messages.
const char *MarkerWord(char marker)
{
    switch (marker) {
    case '0': return "fő";
    case '1': return "mellék";
    case '2': return "analitikus ";
    default: return "";
    }
}

// The marker is widened through unsigned char to match the indicator value. The -1 of a short
// occurrence never matches.
bool HasMark(int tag, const FieldOccurrence *occ, char marker)
{
    return EntryMarker(tag, occ) == static_cast<unsigned char>(marker);
}

} // namespace

// For any base but 700, one present tag of the family is enough. For 700 there must be a
// non-contributor occurrence; each tag's occurrences are scanned until one lacks $a.
int HasAuthorEntry(int base)
{
    int tags[3];
    const int n = FamilyTags(base, tags);
    for (int i = 0; i < n; i++) {
        const FieldEntry *e = Present(tags[i]);
        if (!e)
            continue;
        if (base != 700)
            return 1;
        for (int k = 0; k < e->occurrenceCount; k++) {
            const FieldOccurrence *occ = &e->occurrences[k];
            if (!FirstCode(occ, 'a'))
                break;
            if (!IsContributor(occ))
                return 1;
        }
    }
    return 0;
}

// Returns 1 when the rule of the mode holds, else 0. report decides whether the failure gets a
// message, and each mode stops at its first failure.
int CheckEntryTypes(int tag, int mode, char marker, int report)
{
    int tags[3];
    const int n = FamilyTags(tag, tags);
    const char *word = MarkerWord(marker);

    switch (mode) {
    // Only the first present tag of the family decides, by its first occurrence. For 100 with 100
    // absent and 110 present, the first 110 occurrence is the one checked.
    case kEntryFirst:
        for (int i = 0; i < n; i++) {
            const FieldEntry *e = Present(tags[i]);
            if (!e)
                continue;
            if (HasMark(tags[i], &e->occurrences[0], marker))
                return 1;
            if (report)
                ReportMessage(22, word, tags[i]);
            return 0;
        }
        // A volume record linked to its common record may lack its title.
        if (report && !(tag == 245 && LinkState == 1))
            ReportMessage(21, tag);
        return 0;

    // Every occurrence of every present family tag must carry the marker, except contributors in
    // 700, 710 and 711. Having no present tag also fails, with message 21 except for 730.
    case kEntryEvery: {
        bool present = false;
        for (int i = 0; i < n; i++) {
            const FieldEntry *e = Present(tags[i]);
            if (!e)
                continue;
            present = true;
            for (int k = 0; k < e->occurrenceCount; k++) {
                const FieldOccurrence *occ = &e->occurrences[k];
                if (IsAddedNameTag(tags[i]) && IsContributor(occ))
                    continue;
                if (!HasMark(tags[i], occ, marker)) {
                    if (report)
                        ReportMessage(24, word, tags[i]);
                    return 0;
                }
            }
        }
        if (!present) {
            if (report && tag != 730)
                ReportMessage(21, tag);
            return 0;
        }
        return 1;
    }

    // The marker plays no part; the rule holds when no tag of the family is present.
    case kEntryAbsent:
        for (int i = 0; i < n; i++) {
            if (Present(tags[i])) {
                if (report)
                    ReportMessage(99);
                return 0;
            }
        }
        return 1;

    // Only contributors are examined, and each must carry the marker. Message 48 is given only
    // when the title was found to be the main entry.
    case kEntryContributor:
        for (int i = 0; i < n; i++) {
            const FieldEntry *e = Present(tags[i]);
            if (!e)
                continue;
            for (int k = 0; k < e->occurrenceCount; k++) {
                const FieldOccurrence *occ = &e->occurrences[k];
                if (!IsContributor(occ) || HasMark(tags[i], occ, marker))
                    continue;
                if (report && TitleMainEntry == 1)
                    ReportMessage(48, word, tags[i]);
                return 0;
            }
        }
        return 1;

    default:
        return 0;
    }
}

// Counts the non-contributor 700, 710 and 711 occurrences, and those marked '0' whose $8 is
// missing or starts with a number of at most 1. Result: 0 with no such entries, 1 when none is
// marked, 2 or 4 when some are (4 once a $8 was seen), 3 or 5 when all are (5 when linked reaches
// authors). Example: three authors, two marked with $8 "1", give 4.
int ClassifyAddedEntries()
{
    const bool mainEntry = HasAuthorEntry(100) != 0;
    const bool collection = Present(740) != nullptr;
    int authors = 0;
    int marked = 0;
    int linked = 0;   // marked entries with a $8, whatever its value
    static const int kTags[3] = {700, 710, 711};
    for (int tag : kTags) {
        const FieldEntry *e = Present(tag);
        if (!e)
            continue;
        for (int k = 0; k < e->occurrenceCount; k++) {
            const FieldOccurrence *occ = &e->occurrences[k];
            if (IsContributor(occ))
                continue;
            authors++;
            if (HasMark(tag, occ, '0')) {
                const Subfield *s8 = FirstCode(occ, '8');
                if (s8) {
                    linked++;
                    // A $8 above 1 still counts as linked but not as marked.
                    if (ReadDecimalPrefix(s8->text, s8->length) <= 1)
                        marked++;
                    else
                        ReportMessage(41, tag, k + 1);
                } else {
                    marked++;
                }
                if (!mainEntry)
                    ReportMessage(66, tag, k + 1);
            } else if (mainEntry && !collection) {
                ReportMessage(57, tag, k + 1);
            }
        }
    }
    if (authors == 0)
        return 0;
    if (marked == 0)
        return 1;
    if (marked < authors)
        return linked == 0 ? 2 : 4;
    return linked >= authors ? 5 : 3;
}

const char *AuthorshipClassText(int authorshipClass)
{
    // Indexed by the class from DetermineAuthorship. Slots 0, 6 and 10 are empty, and 12, the
    // series result, falls outside the table and also gives an empty text.
    static const char *const kTexts[12] = {
        "",
        "egy mű egy szerzőtől",
        "egy mű több szerzőtől",
        "egy mű ismeretlen szerzőtől",
        "közös főcímes szerzői gyűjtemény",
        "közös főcímes vegyes gyűjtemény",
        "",
        "közös főcímes ismeretlen szerzőjű gyűjtemény",
        "közös főcím nélküli szerzői gyűjtemény",
        "közös főcím nélküli vegyes gyűjtemény",
        "",
        "közös főcím nélküli ismeretlen szerzőjű gyűjtemény",
    };
    if (authorshipClass < 0 || authorshipClass > 11)
        return "";
    return kTexts[authorshipClass];
}

int DetermineAuthorship(int coAuthorClass, int parallelTitleCode)
{
    // TitleMainEntry must be set first, without messages, because the contributor check on the
    // next line reports message 48 only when it is 1.
    TitleMainEntry = CheckEntryTypes(245, kEntryFirst, '0', 0);
    // Contributors ($4, $x) are always added entries.
    CheckEntryTypes(700, kEntryContributor, '1', 1);
    // Series records stop here, after the contributor check but before any class checks.
    if (RecordKind == kSeriesKind)
        return 12;

    const bool a1 = HasAuthorEntry(100) != 0;
    const bool a7 = HasAuthorEntry(700) != 0;
    // Mixed authors needs an author entry in the 700 family and a co-author class of 1 or 2.
    const bool mixedAuthors = a7 && (coAuthorClass == 1 || coAuthorClass == 2);
    int linkSlack = 0;
    int cls;

    // Without 740, 730 must be absent. A 100-family author makes the title an added entry (class
    // 1, or 2 with 700 authors); otherwise the title is the main entry (class 3).
    if (!Present(740)) {
        CheckEntryTypes(730, kEntryAbsent, '0', 1);
        if (a1) {
            CheckEntryTypes(245, kEntryFirst, '1', 1);
            cls = a7 ? 2 : 1;
        } else {
            CheckEntryTypes(245, kEntryFirst, '0', 1);
            cls = 3;
            if (a7)
                CheckEntryTypes(700, kEntryEvery, '1', 1);
        }
    } else if (mixedAuthors) {
        if (a1) {
            CheckEntryTypes(245, kEntryFirst, '1', 1);
            if (coAuthorClass == 1)
                CheckEntryTypes(700, kEntryEvery, '1', 1);
            CheckEntryTypes(730, kEntryEvery, '1', 1);
            CheckEntryTypes(740, kEntryEvery, '1', 1);
            cls = 9;
            linkSlack = 1;
        } else {
            CheckEntryTypes(245, kEntryFirst, '0', 1);
            CheckEntryTypes(700, kEntryEvery, '2', 1);
            CheckEntryTypes(730, kEntryEvery, '2', 1);
            CheckEntryTypes(740, kEntryEvery, '2', 1);
            cls = 5;
        }
    } else {
        CheckEntryTypes(245, kEntryFirst, a1 ? '1' : '0', 1);
        // Run with report off, this works as a test: when every 740 entry is an added entry, the
        // collection has no common title.
        if (CheckEntryTypes(740, kEntryEvery, '1', 0)) {
            // Every title of the collection is an added entry: no common title.
            CheckEntryTypes(730, kEntryEvery, '1', 1);
            cls = a1 ? 8 : 11;
            // linkSlack lets MaxLinkNumber exceed Field740Count by one in classes 8, 9 and 11.
            // With 3 titles and MaxLinkNumber 4, message 56 appears only when linkSlack is 0.
            linkSlack = 1;
        } else {
            CheckEntryTypes(730, kEntryEvery, '2', 1);
            CheckEntryTypes(740, kEntryEvery, '2', 1);
            cls = a1 ? 4 : 7;
        }
    }

    CheckUniformTitleLinks(cls);
    if (Field740Count != 0 && Field740Count + linkSlack < MaxLinkNumber)
        ReportMessage(56, MaxLinkNumber, Field740Count);
    // Message 27 names the class, with optional prefixes for a parallel title and for a co-author
    // class of 2 or more.
    ReportMessage(27, parallelTitleCode != 0 ? "párhuzamos címes - " : "",
                  coAuthorClass >= 2 ? "társszerzős - " : "", AuthorshipClassText(cls));
    return cls;
}

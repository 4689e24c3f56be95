// The record check driver: runs every check on the current record in a
// fixed order and counts the record in the document-kind statistics.
#include "reclist/hunproc.h"

#include <cstring>
#include <iterator>

#include "reclist/classify.h"
#include "reclist/fields.h"
#include "reclist/hunproc_coded.h"
#include "reclist/hunproc_entry.h"
#include "reclist/hunproc_isbn.h"
#include "reclist/hunproc_msg.h"
#include "reclist/hunproc_rules.h"
#include "reclist/hunproc_title.h"
#include "reclist/msgtext.h"
#include "reclist/rcodeset.h"

namespace {

// Cells of the document-kind statistics: 0 to 43 are the level row times 11 plus the type column,
// 44 to 50 the authority kinds, 51 UDC-table records and 52 every bibliographic record. Count
// ignores any other cell.
constexpr int kDocKindCellCount = 53;

// One authority-like record kind. It holds the word given in message 14, its statistics cell, and
// whether CheckLeader applies the authority leader rules to it (positions 6 to 9 "z   ", status
// 'n'). Kind 55 has false here, so its leader meets the other branch of CheckLeader.
struct AuthorityKind {
    int kind;
    const char *word;
    int cell;
    bool authorityLeader;
};

const AuthorityKind kAuthorityKinds[] = {
    {53, "Alkotó", 44, true},    {52, "Testület", 45, true},  {94, "Rendezvény", 46, true},
    {50, "Mű", 47, true},        {67, "Földrajz", 48, true},  {55, "Tezaurusz", 49, false},
    {100, "Köztaurusz", 50, true},
};

// Linear search of kAuthorityKinds. It returns null for every kind not listed, and CheckMarcRecord
// then handles the record as a UDC-table or bibliographic record.
const AuthorityKind *FindAuthorityKind(int kind)
{
    for (const AuthorityKind &a : kAuthorityKinds) {
        if (a.kind == kind)
            return &a;
    }
    return nullptr;
}

// Up to three record kinds that share one document type; unused places hold 0.
struct KindColumn {
    int kinds[3];
    const char *word;
};

// Document type by kind: the statistics column is the row's index.
const KindColumn kDocTypes[] = {
    {{48, 49, 127}, "könyv"},       {{57, 58, 128}, "audiovizuális"},
    {{102, 103, 0}, "disszertáció"}, {{61, 62, 129}, "időszaki"},
    {{96, 97, 131}, "térkép"},      {{122, 123, 0}, "kézirat"},
    {{106, 107, 132}, "kotta"},     {{108, 109, 0}, "kutatási jelentés"},
    {{119, 120, 136}, "program"},   {{51, 0, 0}, "sorozat"},
};

bool InList(int value, const int *list, int n)
{
    for (int i = 0; i < n; ++i) {
        if (list[i] == value)
            return true;
    }
    return false;
}

// Kind lists for DocLevel's rows: common (row 0), volume (row 1) and analytic (row 2).
// IsCommonRecord also gates the link-field and 852 checks.
const int kCommonKinds[] = {48, 57, 96, 102, 106, 108, 116, 119, 122};
const int kVolumeKinds[] = {49, 58, 61, 62, 97, 103, 107, 109, 110, 117, 120, 123, 125};
const int kAnalyticKinds[] = {127, 128, 129, 131, 132, 136};

bool IsCommonRecord(int kind)
{
    return InList(kind, kCommonKinds, static_cast<int>(std::size(kCommonKinds)));
}

// The first kDocTypes row that lists the kind gives the column, so kind 61 yields column 3,
// "időszaki". A kind found in no row gets column 10.
void DocType(int kind, int *column, const char **word)
{
    for (size_t i = 0; i < std::size(kDocTypes); ++i) {
        if (InList(kind, kDocTypes[i].kinds, 3)) {
            *column = static_cast<int>(i);
            *word = kDocTypes[i].word;
            return;
        }
    }
    *column = 10;
    *word = "ismeretlen típusú";
}

// Row 3 takes both series records (kind 51, with an empty word so message 15 names only the type)
// and any kind found in no list.
void DocLevel(int kind, int *row, const char **word)
{
    if (IsCommonRecord(kind)) {
        *row = 0;
        *word = "közös";
    } else if (InList(kind, kVolumeKinds, static_cast<int>(std::size(kVolumeKinds)))) {
        *row = 1;
        *word = "kötet";
    } else if (InList(kind, kAnalyticKinds, static_cast<int>(std::size(kAnalyticKinds)))) {
        *row = 2;
        *word = "analitika";
    } else if (kind == 51) {
        *row = 3;
        *word = "";
    } else {
        *row = 3;
        *word = "ismeretlen bibl. szintű";
    }
}

// A null statistics array, or a cell outside 0 to 52, is skipped without a count.
void Count(int *stats, int cell)
{
    if (stats != nullptr && cell >= 0 && cell < kDocKindCellCount)
        ++stats[cell];
}

const char *CodeSetName(int codeSet)
{
    static const char *const kNames[] = {"ismeretlen", "CWI", "ISO2", "852", "UTF8", "Ansel"};
    return codeSet >= 0 && codeSet <= 5 ? kNames[codeSet] : "ismeretlen";
}

// A zero byte belongs to every set, as a terminator found by strchr.
bool InSet(const char *set, char c)
{
    // Callers that must reject a zero byte test for it before calling, as Fits008 does.
    return std::strchr(set, c) != nullptr;
}

bool IsAuthorityLeaderKind(int kind)
{
    const AuthorityKind *a = FindAuthorityKind(kind);
    return a != nullptr && a->authorityLeader;
}

// Leader checks by kind. UDC-table records (54) are exempt from all of them. Kinds with an
// authority leader need "z   " at 6 to 9 and status 'n'. The rest need known type, level and
// status bytes, and series records need level 's'. All but 54 also need "22" at 10 and 11 and
// "4500" at 20 to 23, as MARC leaders have.
void CheckLeader(const char *ldr, int kind)
{
    const char status = ldr[5];
    const char type = ldr[6];
    const char level = ldr[7];
    if (kind == 54)
        return;
    if (IsAuthorityLeaderKind(kind)) {
        if (std::memcmp(ldr + 6, "z   ", 4) != 0)
            ReportMessage(86, RecordTextToProgram(ldr + 6, 4));
        // A zero status is shown as a blank in message 83.
        const char s = status == 0 ? ' ' : status;
        if (s != 'n')
            ReportMessage(83, RecordCharToProgram(&s, 1));
    } else {
        // InSet admits a zero byte, so a zero type, level or status passes these three set checks.
        if (!InSet("z0abcdefgijklmnopr", type))
            ReportMessage(84, RecordCharToProgram(&type, 1));
        if (!InSet(" 0abcdms", level))
            ReportMessage(85, RecordCharToProgram(&level, 1));
        if (kind == 51 && level != 's')
            ReportMessage(100);
        if (!InSet("acdnp", status))
            ReportMessage(83, RecordCharToProgram(&status, 1));
    }
    if (ldr[10] != '2' || ldr[11] != '2')
        ReportMessage(87, RecordTextToProgram(ldr + 10, 2));
    if (std::memcmp(ldr + 20, "4500", 4) != 0)
        ReportMessage(73, RecordTextToProgram(ldr + 20, 4));
}

// Only the first entry of the tag is examined; the result is true when that entry holds at least
// one occurrence.
bool RecordHas(int tag)
{
    const FieldEntry *e = FindField(tag);
    return e != nullptr && e->occurrenceCount > 0;
}

// Reports message 1 with the tag for every row flagged mandatory whose tag the record lacks.
void ReportMissingMandatory(const TagRule *table, int rows)
{
    for (int i = 0; i < rows; ++i) {
        if ((table[i].flags & kTagMandatory) && !RecordHas(table[i].tag))
            ReportMessage(1, static_cast<int>(table[i].tag));
    }
}

// 008 positions against their rules: '0' a digit, '1' a digit or a blank,
// '#' a blank, 'x' anything, 'y' the start of a language code, ' ' a
// position with a list of its own.
const char k008Template[41] = "000000 11111111  #xxxxxxxxxxxxxxxxxyxx  ";

// The template letter decides first. The blank positions 6, 38 and 39 have their own lists, and 15
// and 16 accept anything. Position 35 ('y') is handled in Check008 and never reaches here. A zero
// byte is rejected explicitly because InSet would accept it.
bool Fits008(int pos, char c)
{
    switch (k008Template[pos]) {
    case '0': return c >= '0' && c <= '9';
    case '1': return c == ' ' || (c >= '0' && c <= '9');
    case '#': return c == ' ';
    case 'x': return true;
    default: break;
    }
    switch (pos) {
    case 6: return c != '\0' && InSet("cdikmnpqrsu", c);
    case 38: return c != '\0' && InSet(" dorsx", c);
    case 39: return c != '\0' && InSet("01", c);
    default: return true;  // 15 and 16
    }
}

// Checks at most the first 40 bytes, so a short 008 is checked only as far as it goes; the length
// itself is left to CheckFixedLength. At position 35 the language code is looked up in the rest of
// the field, and a failure reports up to three of its bytes in message 90. Positions 36 and 37 are
// template 'x' and always pass.
void Check008(const FieldOccurrence &occ)
{
    const int len = occ.text != nullptr ? occ.length : 0;
    const int n = len < 40 ? len : 40;
    for (int pos = 0; pos < n; ++pos) {
        const char c = occ.text[pos];
        if (k008Template[pos] == 'y') {
            const int left = len - pos;
            if (FindLanguageCode(occ.text + pos, left, nullptr) < 0) {
                int n = 0;
                const char *code = RecordTextToProgram(occ.text + pos, left < 3 ? left : 3, &n);
                ReportMessage(90, n, code, 8, pos);
            }
            continue;
        }
        if (!Fits008(pos, c))
            ReportMessage(9, RecordCharAt(occ.text + pos, len - pos), 8, pos + 1);
    }
}

// Only 005, 007 and 008 have fixed lengths (16, 22 and 40), and only their first occurrence is
// checked. For example, a 38-byte 008 gives message 115 with 40, 38 and 8.
void CheckFixedLength(const FieldEntry *entry, int tag)
{
    int expected = 0;
    switch (tag) {
    case 5: expected = 16; break;
    case 7: expected = 22; break;
    case 8: expected = 40; break;
    default: return;
    }
    if (entry->occurrenceCount < 1 || entry->occurrences == nullptr)
        return;
    const FieldOccurrence &first = entry->occurrences[0];
    if (tag == 8)
        Check008(first);
    if (first.length != expected)
        ReportMessage(115, expected, first.length, tag);
}

// For each of the seven tag groups, in four bits each, how many places of
// the group hold the tag.
unsigned TagGroupPlaces(int tag)
{
    // Built once, on first use, from the seven groups of up to four tags. A tag's count for group
    // g sits in bits 4g to 4g+3, so a tag named once in group 2 holds 256 (1 << 8). With at most
    // four places per group, each count stays below 16 and all seven fit in 28 bits.
    struct Table {
        unsigned places[1000];
        Table()
        {
            for (unsigned &p : places)
                p = 0;
            for (int g = 0; g < 7; ++g)
                for (int k = 0; k < 4; ++k) {
                    const int t = TagGroups[g][k];
                    if (t > 0 && t < 1000)
                        places[t] += 1u << (4 * g);
                }
        }
    };
    static const Table table;
    if (tag <= 0 || tag >= 1000)
        return 0;
    return table.places[tag];
}

// A group whose tags appear more than once in total gets one message. The message depends on how
// many places the group fills before its first zero: four gives 25, three gives 42, and fewer give
// 43 with the first two tags.
void ReportTagGroups(const int counts[7])
{
    for (int g = 0; g < 7; ++g) {
        if (counts[g] <= 1)
            continue;
        const int16_t *t = TagGroups[g];
        int places = 0;
        while (places < 4 && t[places] != 0)
            ++places;
        if (places == 4)
            ReportMessage(25, t[0], t[1], t[2], t[3]);
        else if (places == 3)
            ReportMessage(42, t[0], t[1], t[2]);
        else
            ReportMessage(43, t[0], t[1]);
    }
}

// Slot i of the link list, or null when it does not fit within the list.
char *LinkSlot(char *list, int slotLength, int listSize, int i)
{
    if (list == nullptr || slotLength < 0 || listSize <= 0)
        return nullptr;
    // Each slot is slotLength bytes plus a terminator, and the offset is computed in long. With
    // slotLength 9 and listSize 35, slots start at 0, 10, 20 and 30, and slot 4 (offset 40) is
    // refused.
    const long start = static_cast<long>(i) * (slotLength + 1);
    if (start >= listSize)
        return nullptr;
    return list + start;
}

// Copies at most slotLength bytes of the text into slot i, terminated,
// never past the list's end.
void StoreLink(char *list, int slotLength, int listSize, int i, const char *text, int len)
{
    char *slot = LinkSlot(list, slotLength, listSize, i);
    if (slot == nullptr)
        return;
    // In that example slot 3 has room 35 - 30 - 1 = 4, so at most four bytes are copied and the
    // zero lands on byte 34, the last byte of the list.
    const long room = listSize - (slot - list) - 1;  // bytes before the terminator
    long n = len < slotLength ? len : slotLength;
    if (n > room)
        n = room;
    if (n < 0)
        n = 0;
    if (n > 0 && text != nullptr)
        std::memcpy(slot, text, static_cast<size_t>(n));
    slot[n] = '\0';
}

void EmptySlot(char *list, int slotLength, int listSize, int i)
{
    char *slot = LinkSlot(list, slotLength, listSize, i);
    if (slot != nullptr)
        slot[0] = '\0';
}

const TagRule *BibRow(int tag)
{
    for (int i = 0; i < BibTagRuleCount; ++i) {
        if (BibTagRules[i].tag == tag)
            return &BibTagRules[i];
    }
    return nullptr;
}

// Checks the link field (774 for MarcType 2, otherwise 787), copies its $w texts into slots 1
// onward and sets LinkState, which message 15 and the unlinked output read. When the field is
// missing, slot 0 is emptied and a common record gets message 39.
void CheckLinkField(int kind, char *list, int slotLength, int listSize)
{
    const int tag = MarcType == 2 ? 774 : 787;
    const FieldEntry *entry = FindField(tag);
    if (entry == nullptr || entry->occurrenceCount == 0) {
        EmptySlot(list, slotLength, listSize, 0);
        if (IsCommonRecord(kind))
            ReportMessage(39, tag);
        LinkState = 0;
        return;
    }
    const TagRule *row = BibRow(tag);
    int vCount = 0, wCount = 0, scanned = 0;
    for (int o = 0; o < entry->occurrenceCount; ++o) {
        const int k = o + 1;
        const Subfield *v = FindSubfield(tag, o, 'v', 0);
        const Subfield *w = FindSubfield(tag, o, 'w', 0);
        if (v != nullptr)
            ++vCount;
        if (w != nullptr) {
            ++wCount;
            // The k-th $w goes to slot k when the slot after it still fits.
            const long end = static_cast<long>(wCount + 1) * (slotLength + 1);
            // end is the start of slot wCount + 1, which must lie inside the list so that slot can
            // be emptied to close it. With slotLength 9 and listSize 35, the first two $w are
            // stored (ends 20 and 30) and a third (end 40) is only counted.
            if (end < listSize) {
                StoreLink(list, slotLength, listSize, wCount, w->text, w->length);
                EmptySlot(list, slotLength, listSize, wCount + 1);
            }
        } else if (v != nullptr) {
            // A $v without a $w gives message 34, with the occurrence numbered from 1.
            ReportMessage(34, tag, k);
        } else {
            // When an occurrence has neither $v nor $w, message 35 follows if it holds any
            // subfield code from the tag's rule row. Otherwise, or when the tag has no rule row,
            // the scan stops, and that occurrence and all later ones are left out of scanned.
            bool known = false;
            const FieldOccurrence &occ = entry->occurrences[o];
            for (int s = 0; s < occ.subfieldCount && row != nullptr && !known; ++s) {
                for (int r = 0; r < row->subfieldCount && !known; ++r)
                    known = static_cast<unsigned char>(row->subfields[r].code) == occ.subfields[s].code;
            }
            if (!known)
                break;
            ReportMessage(35, tag, tag, k);
        }
        ++scanned;
    }
    // With no $w at all, slot 1 is emptied so the list ends after slot 0.
    if (wCount == 0)
        EmptySlot(list, slotLength, listSize, 1);
    // Common records, and fields with no $v or $w, are left unlinked (LinkState 0). Otherwise each
    // of these gives a message: more than one scanned occurrence, no $v, or several $v.
    if (IsCommonRecord(kind) || (vCount == 0 && wCount == 0)) {
        LinkState = 0;
        return;
    }
    LinkState = 1;
    if (scanned > 1)
        ReportMessage(37, tag);
    if (vCount == 0)
        ReportMessage(38, tag);
    if (vCount > 1)
        ReportMessage(72, tag);
}

// For 100, 600 and 700, an occurrence whose $a holds a blank or hyphen must not have indicator 0
// set to '1' (message 49). One whose $a holds neither must not have it set to '2' (message 50).
void CheckPersonalNames()
{
    static const int kTags[] = {100, 600, 700};
    for (int tag : kTags) {
        const FieldEntry *e = FindField(tag);
        if (e == nullptr)
            continue;
        for (int o = 0; o < e->occurrenceCount; ++o) {
            const Subfield *a = FindSubfield(tag, o, 'a', 0);
            if (a == nullptr)
                continue;
            bool separated = false;
            for (int i = 0; i < a->length && a->text != nullptr; ++i)
                separated = separated || a->text[i] == ' ' || a->text[i] == '-';
            const int ind1 = OccurrenceIndicator(&e->occurrences[o], 0);
            if (separated && ind1 == '1')
                ReportMessage(49, tag, o + 1);
            else if (!separated && ind1 == '2')
                ReportMessage(50, tag, o + 1);
        }
    }
}

// Every occurrence of each tag in SubfieldARequired must hold a $a; message 69 names the tag and
// the occurrence, counted from 1.
void CheckSubfieldARequired()
{
    for (int16_t tag : SubfieldARequired) {
        const FieldEntry *e = FindField(tag);
        if (e == nullptr)
            continue;
        for (int o = 0; o < e->occurrenceCount; ++o) {
            if (FindSubfield(tag, o, 'a', 0) == nullptr)
                ReportMessage(69, static_cast<int>(tag), o + 1);
        }
    }
}

// Texts match only at equal length, and case folding covers ASCII letters alone, so accented
// letters must match exactly.
bool EqualNoCase(const char *text, int len, const char *code)
{
    const int n = static_cast<int>(std::strlen(code));
    if (n != len)
        return false;
    for (int i = 0; i < n; ++i) {
        char a = text[i], b = code[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// Each $a of 850 and 852 must equal one of LibraryCodes, ignoring case. The first occurrence
// without a $a ends the check of that tag.
void CheckLibraryCodes()
{
    static const int kTags[] = {850, 852};
    for (int tag : kTags) {
        const FieldEntry *e = FindField(tag);
        if (e == nullptr)
            continue;
        for (int o = 0; o < e->occurrenceCount; ++o) {
            Subfield *a = FindSubfield(tag, o, 'a', 0);
            if (a == nullptr)
                break;
            bool known = false;
            for (const char *code : LibraryCodes)
                known = known || (a->text != nullptr && EqualNoCase(a->text, a->length, code));
            if (!known && a->text != nullptr) {
                // Texts are unterminated pointers into the read buffer. The byte behind $a is
                // therefore zeroed only for the conversion and put back at once, because that byte
                // belongs to what follows in the record.
                const char saved = TerminateSubfield(a->text, a->length, 0);
                ReportMessage(101, RecordTextToProgram(a->text, a->length), tag, o + 1);
                TerminateSubfield(a->text, a->length, saved);
            }
        }
    }
}

}  // namespace

// The sign is ignored. For example, 773 ends in 3 and gets "as", 765 gets "ös", 780 goes by its
// tens (eight) and gets "as", 500 gets "as", 1000 "es" and 0 "ás".
const char *NumberSuffix(int n)
{
    // The suffix follows the last word of the number as it is read out:
    // the last digit, or for a 0 the tens (hatvan-as, hetven-es), or for
    // 00 the hundreds (száz-as).
    static const char *const kByDigit[10] = {"", "es", "es", "as", "es", "ös", "os", "es", "as", "es"};
    static const char *const kByTens[10] = {"", "es", "as", "as", "es", "es", "as", "es", "as", "es"};
    if (n < 0)
        n = -n;
    if (n % 10 != 0)
        return kByDigit[n % 10];
    if (n % 100 != 0)
        return kByTens[(n / 10) % 10];
    if (n % 1000 != 0)
        return "as";
    return n == 0 ? "ás" : "es";
}

namespace {

// A $w in the first occurrence of any linking tag needs leader position 19 to be 'r'. Otherwise
// message 102 gives the tag with its suffix.
void CheckRecordLinks(const char *ldr)
{
    static const int kLinkTags[] = {760, 761, 762, 765, 767, 770, 772, 773, 774, 775, 780, 785, 787};
    for (int tag : kLinkTags) {
        if (FindSubfield(tag, 0, 'w', 0) != nullptr && ldr[19] != 'r')
            ReportMessage(102, tag, NumberSuffix(tag));
    }
}

}  // namespace

// Order matters here. Per-record state is reset and message counting is set up before any message.
// The leader is checked for every kind. Authority and UDC-table records stop after the code-set
// messages with result 13, while bibliographic records go on through the link field, the
// statistics and the field checks.
int CheckMarcRecord(int *parallelTitleCode, int *coAuthorClass, char *linkIdList, int slotLength,
                    int listSize, int *unlinked, int *messageCounts, int countLimit,
                    int *docKindStats)
{
    const int kind = RecordKind;
    // Kind 255 gets only message 33 and result 0. This happens before the per-record resets, and
    // nothing is counted in the statistics.
    if (kind == 255) {
        ReportMessage(33);
        return 0;
    }
    ClearNoteBufferFull();
    Field740Count = 0;
    MaxLinkNumber = 0;
    SetMessageCounts(messageCounts, countLimit);

    // A record without a leader is checked against one of zero bytes.
    static const char kNoLeader[24] = {};
    const char *ldr = LeaderPointer != nullptr ? LeaderPointer : kNoLeader;
    CheckLeader(ldr, kind);

    int result = 0;
    // Authority kinds skip all field rules: they get message 14 with their word, their own
    // statistics cell and result 13.
    if (const AuthorityKind *a = FindAuthorityKind(kind)) {
        ReportMessage(14, a->word);
        Count(docKindStats, a->cell);
        result = 13;
    } else if (kind == 54) {
        // UDC-table records are held to their own rule table. Only entries for which CheckTagRule
        // returns a row of 0 or more have their indicators and subfields checked.
        ReportMissingMandatory(UdcTagRules, UdcTagRuleCount);
        for (int f = 0; f < FieldCount; ++f) {
            const FieldEntry *entry = &FieldTable[f];
            const int row = CheckTagRule(UdcTagRules, UdcTagRuleCount, entry, entry->tag, nullptr, 0);
            if (row >= 0)
                CheckIndicatorsAndSubfields(entry, entry->tag, &UdcTagRules[row]);
        }
        ReportMessage(14, "ETO");
        Count(docKindStats, 51);
        result = 13;
    } else {
        // Cell 52 counts every bibliographic record; its type and level cell is counted later.
        Count(docKindStats, 52);
        ReportMissingMandatory(BibTagRules, BibTagRuleCount);
        int groupCounts[7] = {};
        // Slot 0 of the link list takes the 001 text, within the list.
        char *slot0 = LinkSlot(linkIdList, slotLength, listSize, 0);
        // slot0Len keeps the 001 text and its terminator inside the list; for example, slotLength
        // 9 with listSize 5 allows 4 bytes.
        int slot0Len = slotLength < listSize - 1 ? slotLength : listSize - 1;
        for (int f = 0; f < FieldCount; ++f) {
            const FieldEntry *entry = &FieldTable[f];
            const int tag = entry->tag;
            const int row = CheckTagRule(BibTagRules, BibTagRuleCount, entry, tag, slot0,
                                         slot0 != nullptr ? slot0Len : 0);
            if (row < 0)
                continue;
            CheckIndicatorsAndSubfields(entry, tag, &BibTagRules[row]);
            CheckFixedLength(entry, tag);
            // Group counts grow once per field entry. Repeated occurrences within one entry count
            // once, while the same tag in two separate runs of the directory counts twice.
            const unsigned groups = TagGroupPlaces(tag);
            for (int g = 0; g < 7; ++g)
                groupCounts[g] += static_cast<int>((groups >> (4 * g)) & 0xF);
        }
        ReportTagGroups(groupCounts);
        if (SuiteRecordFlag)
            ReportMessage(17);
        ReportMessage(18, MarcType == 1 ? "Hunmarc" : "MARC21");
    }

    // The code-set messages are given for every kind that reaches this point, authority and
    // UDC-table records included.
    ReportMessage(10, CodeSetTallies[0], CodeSetTallies[1], CodeSetTallies[2], CodeSetTallies[3]);
    // Message 11 is given when the tallies of sets 2 and 3 are equal and the detected set is one
    // of those two.
    if (CodeSetTallies[2] == CodeSetTallies[3] && (DetectedCodeSet == 2 || DetectedCodeSet == 3))
        ReportMessage(11, CodeSetTallies[2]);
    ReportMessage(13, CodeSetName(DetectedCodeSet));
    // Only a configured set from 1 to 5 is compared with the detected one.
    if (ConfiguredCodeSet >= 1 && ConfiguredCodeSet <= 5 && ConfiguredCodeSet != DetectedCodeSet)
        ReportMessage(71, CodeSetName(ConfiguredCodeSet), CodeSetName(DetectedCodeSet));
    if (result != 0)
        return result;

    if (IsCommonRecord(kind) && RecordHas(852))
        ReportMessage(16);
    // CheckLinkField must run before message 15 and the unlinked output, because both read the
    // LinkState it sets.
    CheckLinkField(kind, linkIdList, slotLength, listSize);

    int column, row;
    const char *typeWord, *levelWord;
    DocType(kind, &column, &typeWord);
    DocLevel(kind, &row, &levelWord);
    ReportMessage(15, typeWord, levelWord, (row == 1 && LinkState == 1) ? " - többkötetes kötete" : "");
    // The cell is row * 11 + column. Kind 49 is column 0 and row 1, giving cell 11. Kind 51 is
    // column 9 and row 3, giving cell 42. An unknown kind gives cell 43.
    Count(docKindStats, row * 11 + column);

    CheckPersonalNames();
    CheckCorporateSubunits();
    CheckSubfieldARequired();
    // A 243 without any of 100, 110 or 111 gives message 70.
    if (RecordHas(243) && !RecordHas(100) && !RecordHas(110) && !RecordHas(111))
        ReportMessage(70);
    CheckNonfilingCounts();
    CheckStandardNumbers();
    CheckLibraryCodes();
    CheckCodedFields();
    CheckNumericSubfields();
    CheckSubjectSource();
    // 760 and 762 are reported with message 103 in any record except a series (kind 51).
    if (kind != 51) {
        if (RecordHas(760))
            ReportMessage(103, 760);
        if (RecordHas(762))
            ReportMessage(103, 762);
    }
    CheckRecordLinks(ldr);

    const int coAuthor = ClassifyAddedEntries();
    int parallel = 0;
    // The parallel-title code adds 14 for a $A in the first 245 and 15 for a 741, so it is 0, 14,
    // 15 or 29.
    if (FindSubfield(245, 0, 'A', 0) != nullptr)
        parallel += 14;
    if (RecordHas(741))
        parallel += 15;
    // Each output is written only when its pointer is non-null; unlinked is 1 exactly when
    // LinkState is 0.
    if (parallelTitleCode != nullptr)
        *parallelTitleCode = parallel;
    if (coAuthorClass != nullptr)
        *coAuthorClass = coAuthor;
    if (unlinked != nullptr)
        *unlinked = LinkState == 0 ? 1 : 0;

    return DetermineAuthorship(coAuthor, parallel);
}

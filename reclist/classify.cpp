/*
 * Works out the kind of the current record from its leader bytes and from which fields it holds,
 * and stores the results in the thread-local RecordKind, MarcType and SuiteRecordFlag.
 * KindOfRecord sends deleted, '0', authority and leader-7 'b' records to fixed answers. Other
 * bibliographic records get a document type and a bibliographic level, and these pick the kind
 * from kKindByType. IsSuiteRecord checks that the 001 text survives a parse and re-format as a
 * record identifier of that kind. ClassifyRecord then picks the MARC format from the linking
 * fields 773, 774 and 787.
 */
#include "reclist/classify.h"

#include "common/recordid.h"
#include "reclist/fields.h"

#include <cstring>
#include <initializer_list>


namespace {

// Document types of bibliographic records, the rows of the kind table.
enum DocType { Book, Audiovisual, Map, Music, Program, Dissertation, Report, Manuscript };

// Kinds by document type and bibliographic level (common, volume, analytic).
const uint16_t kKindByType[8][3] = {
    {48, 49, 127},   // book
    {57, 58, 128},   // audiovisual
    {96, 97, 131},   // map
    {106, 107, 132}, // printed music
    {119, 120, 136}, // computer program
    {102, 103, 255}, // dissertation
    {108, 109, 255}, // research report
    {122, 123, 255}, // manuscript
};

// Volume kind -> common kind of the same document type.
const uint16_t kVolumeToCommon[][2] = {
    {49, 48}, {58, 57}, {97, 96}, {103, 102}, {107, 106}, {109, 108}, {120, 119}, {123, 122},
};

bool Has(int tag)
{
    return FindField(tag) != nullptr;
}

bool HasAny(std::initializer_list<int> tags)
{
    for (int t : tags)
        if (Has(t))
            return true;
    return false;
}

// The analytic column of the kind table, plus 129 from leader byte 7 'b'.
bool IsAnalytic(unsigned kind)
{
    return kind == 127 || kind == 128 || kind == 129 || kind == 131 || kind == 132 || kind == 136;
}

// Byte `pos` of the first occurrence of a control field; -1 when the field
// is missing or too short to hold it.
int ControlByte(int tag, int pos)
{
    FieldEntry *f = FindField(tag);
    if (!f || f->occurrenceCount < 1 || !f->occurrences)
        return -1;
    const FieldOccurrence &o = f->occurrences[0];
    if (!o.text || o.length <= pos)
        return -1;
    return static_cast<unsigned char>(o.text[pos]);
}

unsigned AuthorityKind()
{
    // A heading together with a 450, 550 or 750 tracing gives 100. Otherwise the first heading tag
    // present, in list order, decides, so a record with both 100 and 150 gives 53.
    if (HasAny({110, 130, 148, 150, 151, 155}) && HasAny({450, 550, 750}))
        return 100;
    static const int heading[][2] = {{100, 53}, {110, 52}, {111, 94}, {130, 50}, {150, 55}, {151, 67}};
    for (const auto &h : heading)
        if (Has(h[0]))
            return static_cast<unsigned>(h[1]);
    return 255;
}

unsigned BibliographicKind(char l6, char l7)
{
    // Analytic (3) when leader byte 7 is 'a' and there is a 773. Common (1) when there is a 787,
    // unless leader byte 7 is 'd'. Volume (2) otherwise. The analytic test comes first, so 'a'
    // with 773 and 787 gives 3.
    int level;
    if (l7 == 'a' && Has(773))
        level = 3;
    else if (Has(787) && l7 != 'd')
        level = 1;
    else
        level = 2;

    // These serial tests return 51 or 61 before any type or level is looked at.
    if (Has(222) && Has(761) && l7 == 's')
        return 51;
    if (HasAny({310, 321, 362}) && !Has(787))
        return Has(761) ? 51 : 61;
    if (FindSubfield(761, 1, 'w', 0) && !FindSubfield(440, 0, 'a', 0))
        return 51;

    // The type comes first from fields, then from leader byte 6, then from 007 byte 0, then from
    // further fields.
    int type = -1;
    if (Has(254))
        type = Music;
    else if (HasAny({34, 255}))
        type = Map;
    else if (HasAny({256, 516, 565, 753}))
        type = Program;
    else if (l6 == 'c' || l6 == 'd')
        type = Music;
    else if (l6 == 'g' || l6 == 'i' || l6 == 'j')
        type = Audiovisual;
    else if (l6 == 'e' || l6 == 'f')
        type = Map;
    else if (l6 == 'l' || l6 == 'm')
        type = Program;
    else if (l6 == 'b')
        type = Manuscript;
    if (type < 0) {
        int c = ControlByte(7, 0);
        if (c == 'g' || c == 'h' || c == 'm' || c == 's' || c == 'v')
            type = Audiovisual;
        else if (c == 'a' || c == 'd')
            type = Map;
        else if (c == 'c')
            type = Program;
    }
    if (type < 0) {
        if (HasAny({28, 518}))
            type = Audiovisual;
        else if (Has(502))
            type = Dissertation;
        else if (Has(513))
            type = Report;
        else if (l7 == 's') {
            // A serial with none of these types: 008 byte 21 decides between 51, 61 and 255.
            int c = ControlByte(8, 21);
            if (c == ' ' || c == 'd' || c == 'm')
                return 51;
            if (c == 'n' || c == 'p')
                return 61;
            return 255;
        } else
            type = Book;
    }
    // For example, leader bytes 6 and 7 of 'a' and 'm', with no deciding field, give Book at level
    // 2, which is 49. The last three types have no analytic kind, so level 3 gives 255.
    return kKindByType[type][level - 1];
}

unsigned KindOfRecord()
{
    const char *leader = LeaderPointer;
    if (!leader || leader[5] == 'd')
        return 255;
    // Leader byte 6 '0' is tested before the authority and bibliographic rules.
    if (leader[6] == '0')
        return 54;
    if (leader[6] == 'z')
        return AuthorityKind();
    if (leader[7] == 'b')
        return 129;
    return BibliographicKind(leader[6], leader[7]);
}

// 1 when the first 001 is, byte for byte, the text form of a suite record
// identifier whose record type is the record's kind.
int IsSuiteRecord(unsigned kind)
{
    FieldEntry *f = FindField(1);
    if (!f || f->occurrenceCount < 1 || !f->occurrences)
        return 0;
    const FieldOccurrence &o = f->occurrences[0];
    char text[kRecordIdTextSize];
    // The length must leave room for a terminator in text.
    if (!o.text || o.length < 2 || o.length >= kRecordIdTextSize)
        return 0;
    memcpy(text, o.text, static_cast<size_t>(o.length));
    text[o.length] = 0;
    // An 001 with a zero byte inside it is rejected.
    if (strlen(text) != static_cast<size_t>(o.length))
        return 0;
    RecordId *id = ParseRecordIdText(text);
    if (!id || RecordIdType(id) != kind)
        return 0;
    // The comparison takes length + 1 bytes, so the re-formatted text must also end exactly where
    // the 001 ends.
    return memcmp(RecordIdText(id), text, static_cast<size_t>(o.length) + 1) == 0 ? 1 : 0;
}

} // namespace

void ClassifyRecord(int everyHunmarc)
{
    unsigned kind = KindOfRecord();
    // The suite test uses the kind before any volume-to-common mapping below.
    SuiteRecordFlag = IsSuiteRecord(kind);

    bool has773 = Has(773), has774 = Has(774);
    // HUNMARC when it is forced, when there is a 787, when a 773 sits on an analytic kind, or when
    // there is neither 773 nor 774.
    if (everyHunmarc || Has(787) || (has773 && IsAnalytic(kind)))
        MarcType = 1;
    else if (!has773 && !has774)
        MarcType = 1;
    else {
        MarcType = 2;
        // A MARC 21 record with a 774 has its volume kind turned into the common kind, for example
        // 49 into 48. Other kinds stay as they are.
        if (has774)
            for (const auto &m : kVolumeToCommon)
                if (kind == m[0]) {
                    kind = m[1];
                    break;
                }
    }
    RecordKind = static_cast<uint16_t>(kind);
}

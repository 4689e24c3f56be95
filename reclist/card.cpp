// Tagged and HTML catalogue cards.
#include "reclist/card.h"

#include "common/console.h"
#include "reclist/fields.h"
#include "reclist/reclist.h"
#include "reclist/recout.h"

#include <cstdio>

namespace {

// Record text goes out in pieces well below the formatter's limit.  A piece
// ends only behind an ASCII byte, so no multi-byte character (a UTF-8
// sequence, an ANSEL mark with its letter) is split between two pieces.
constexpr int kPieceSize = 2048;

// Returns the whole length when it fits in one piece. Otherwise it walks back from 2048 to 1025,
// looking for a cut whose last byte is ASCII. For example, if byte 2047 is a UTF-8 lead byte and
// byte 2046 is ASCII, the piece is 2047 bytes. If bytes 1024 to 2047 are all non-ASCII, it cuts at
// 2048 anyway.
int PieceLength(const char *text, int length)
{
    if (length <= kPieceSize)
        return length;
    for (int n = kPieceSize; n > kPieceSize / 2; n--)
        if (static_cast<unsigned char>(text[n - 1]) < 0x80)
            return n;
    return kPieceSize;
}

// Writes the text as a row of pieces. Each piece goes through OutPrintf with an explicit
// precision, so the text needs no terminator.
void WritePlain(FILE *out, const char *text, int length)
{
    while (length > 0) {
        const int n = PieceLength(text, length);
        OutPrintf(out, "%.*s", n, text);
        text += n;
        length -= n;
    }
}

// A record text, written by its length: it is not terminated in the record.
// On an HTML card '&', '<' and '>' become entities, so that record data
// cannot add mark-up to the card.
void WriteRecordText(FILE *out, const char *text, int length)
{
    // A null text or a length of zero or less writes nothing.
    if (!text || length <= 0)
        return;
    if (!HtmlCard) {
        WritePlain(out, text, length);
        return;
    }
    // start is the first byte not yet written. Each special byte writes the run before it and then
    // its entity. For example, "a<b" goes out as "a", "&lt;", "b".
    int start = 0;
    for (int i = 0; i < length; i++) {
        const char *entity;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        // Inside the switch, continue moves on to the next byte of the for loop, so ordinary bytes
        // are only gathered into the run, not written.
        default: continue;
        }
        WritePlain(out, text + start, i - start);
        OutPrintf(out, "%s", entity);
        start = i + 1;
    }
    // The tail after the last special byte; the whole text when there was none.
    WritePlain(out, text + start, length - start);
}

// The code is compared as unsigned char, so a char code above 0x7F still matches the stored byte.
const Subfield *FirstWithCode(const FieldOccurrence &occ, int code)
{
    for (int i = 0; i < occ.subfieldCount; i++)
        if (occ.subfields[i].code == static_cast<unsigned char>(code))
            return &occ.subfields[i];
    return nullptr;
}

// One card row; its fields are passed unchanged to PrintTaggedSubfield.
struct CardItem {
    int tag;
    char code;
    bool allOccurrences;
    bool allRepeats;
    const char *label;
    const char *separator;
    const char *repeatSeparator;
    const char *closing;
};

// Rows go out in this order. A labelled row starts a new card line. An unlabelled row continues
// the line of the row before it, for example 100 $a, then " " $j, then " (" $d ")".
const CardItem kCardItems[] = {
    {1, 0, false, false, "idno", "", "", ""},
    {245, 'a', false, false, "Cím", "", "", ""},
    {245, 'A', false, true, "", " = ", "", ""},
    {245, 'b', false, true, "Alcím", "", " ; ", ""},
    {245, 'B', false, true, "", " ; ", "", ""},
    {100, 'a', false, false, "Szerző", "", "", ""},
    {100, 'j', false, false, "", " ", "", ""},
    {100, 'd', false, false, "", " (", "", ")"},
    {110, 'a', false, false, "Szerző", "", "", ""},
    {110, 'b', false, false, "", " - ", "", ""},
    {110, 'c', false, false, "", " (", "", ")"},
    {111, 'a', false, false, "Szerző", "", "", ""},
    {111, 'b', false, false, "", " - ", "", ""},
    {111, 'c', false, false, "", " (", "", ")"},
    {700, 'a', true, false, "Szerző", "", "", ""},
    {700, 'j', true, false, "", " ", "", ""},
    {700, 'd', true, false, "", " (", "", ")"},
    {710, 'a', true, false, "Szerző", "", "", ""},
    {710, 'b', true, false, "", " - ", "", ""},
    {710, 'c', true, false, "", " (", "", ")"},
    {711, 'a', true, false, "Szerző", "", "", ""},
    {711, 'b', true, false, "", " - ", "", ""},
    {711, 'c', true, false, "", " (", "", ")"},
    {245, 'c', false, true, "Szerz.közl", "", " ; ", ""},
    {245, 'e', false, true, "", " ; ", "", ""},
    {260, 'a', false, false, "Kiadás", "", "", ""},
    {260, 'b', false, false, "", " : ", "", ""},
    {260, 'c', false, false, "", ", ", "", ""},
    {440, 'a', false, false, "Sorozat", "", "", ""},
    {80, 'a', true, false, "ETO", "", " ; ", ""},
    {20, 'a', true, false, "ISBN", "", " ; ", ""},
    {300, 'a', false, false, "Oldal", "", "", ""},
    {500, 'a', false, false, "Megj.", "", "", ""},
};

} // namespace

void PrintTaggedSubfield(int tag, int allOccurrences, int code, int allRepeats, FILE *out,
                         const char *label, const char *separator, const char *repeatSeparator,
                         const char *closing)
{
    // Null arguments become stdout or empty strings, so the formats below never get a null.
    if (!out)
        out = stdout;
    if (!label)
        label = "";
    if (!separator)
        separator = "";
    if (!repeatSeparator)
        repeatSeparator = "";
    if (!closing)
        closing = "";

    const FieldEntry *entry = FindField(tag);
    if (!entry || entry->occurrenceCount <= 0)
        return;
    const FieldOccurrence &first = entry->occurrences[0];

    // Tag 1 is written as the whole text of its first occurrence, with no subfield look-up. The
    // code, separators and closing are ignored.
    if (tag == 1) {
        OutPrintf(out, HtmlCard ? "<br><b>%s: </b>" : "\n%s: ", label);
        WriteRecordText(out, first.text, first.length);
        return;
    }

    // The code must occur in the first occurrence. Otherwise nothing is written, even if later
    // occurrences hold it.
    const Subfield *sf = FirstWithCode(first, code);
    if (!sf)
        return;

    const bool labelled = label[0] != 0;
    const char *leadIn = labelled ? (HtmlCard ? "<br><b>" : "\n") : "";
    char labelText[64];
    // snprintf cuts the label plus ": " at 63 bytes.
    std::snprintf(labelText, sizeof labelText, "%s%s", label, labelled ? ": " : "");

    int written = 0;
    // The first value gets the lead-in, the label and the separator; on an HTML card with a label,
    // the bold closes after the label. Each later value gets the separator and then
    // repeatSeparator. The closing follows every value. For example, two 245 $b values give
    // "Alcím: v1 ; v2".
    auto emit = [&](const Subfield *s) {
        if (written == 0 && HtmlCard && labelled)
            ConsoleFprintf(out, "%s%s</b>%s%s", leadIn, labelText, separator, "");
        else if (written == 0)
            ConsoleFprintf(out, "%s%s%s%s", leadIn, labelText, separator, "");
        else
            ConsoleFprintf(out, "%s%s%s%s", "", "", separator, repeatSeparator);
        WriteRecordText(out, s->text, s->length);
        ConsoleFprintf(out, "%s", closing);
        written++;
    };

    // allRepeats takes precedence and reads only the first occurrence, so allOccurrences is
    // ignored. The value found above guarantees at least one write.
    if (allRepeats) {
        for (int i = 0; i < first.subfieldCount; i++)
            if (first.subfields[i].code == static_cast<unsigned char>(code))
                emit(&first.subfields[i]);
        return;
    }
    emit(sf);
    if (!allOccurrences)
        return;
    // Each further occurrence adds its first value; the walk ends at the
    // first occurrence without one.
    for (int k = 1; k < entry->occurrenceCount; k++) {
        const Subfield *next = FirstWithCode(entry->occurrences[k], code);
        if (!next)
            break;
        emit(next);
    }
}

// The class only decides whether a card is written; all rows are the same for every accepted
// class.
int PrintTaggedRecord(int authorshipClass, FILE *out)
{
    if (authorshipClass < 1 || authorshipClass > 11)
        return 0;
    if (!out)
        out = stdout;
    for (const CardItem &item : kCardItems)
        PrintTaggedSubfield(item.tag, item.allOccurrences, item.code, item.allRepeats, out, item.label,
                            item.separator, item.repeatSeparator, item.closing);
    // Ends the card with a newline, on an HTML card too.
    OutPrintf(out, "\n");
    return 1;
}

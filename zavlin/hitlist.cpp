/*
 * Builds the hit list from decoded records. PickRecord takes the wanted values out of one record's
 * MARC line text into a PickedRecord, FillHitSlot turns that into a slot's identifier and report
 * text, and WriteHitList writes the stored slots. Each picked value is its own malloc'd string,
 * owned by the PickedRecord until FreePicked. The slot keeps fixed-size copies, so a PickedRecord
 * can be freed as soon as its slot is filled.
 */
#include "zavlin/hitlist.h"
#include "zavlin/marcline.h"
#include "zavlin/recconv.h"

#include <cstdlib>
#include <cstring>

HitList *NewHitList(int n)
{
    HitList *list = (HitList *)calloc(1, sizeof(HitList));
    if (!list)
        return nullptr;
    // An n of zero or below still asks for one slot, so calloc is never asked for zero bytes and a
    // null result only means failure.
    list->slots = (HitSlot *)calloc(n > 0 ? (size_t)n : 1, sizeof(HitSlot));
    if (!list->slots) {
        free(list);
        return nullptr;
    }
    return list;
}

void FreeHitList(HitList *list)
{
    if (!list)
        return;
    free(list->slots);
    free(list);
}

void BlankForReportLine(char *text, char separator)
{
    // Bytes are compared unsigned so that letters above 0x7F are kept.
    for (char *c = text; *c; c++)
        if ((unsigned char)*c < 0x20 || *c == 0x7F || (separator && *c == separator))
            *c = ' ';
}

void BuildReportText(char *slotText, const char *title, const char *date,
                     const char *responsibility, const char *isbn)
{
    const char *parts[4] = {title, date, responsibility, isbn};
    const int maxChars = HitTextSize - 1; // room for the terminator
    int pos = 0;
    for (int i = 0; i < 4; i++) {
        // Separators still to come after this part: 3 - i.
        int room = maxChars - pos - (3 - i);
        if (i == 0 && room > 461)
            room = 461;
        if (room < 0)
            room = 0;
        // The + 1 is there because CopyTrunc counts the terminator. Blanking changes no length, so
        // the strlen after it still finds the part's end.
        CopyTrunc(slotText + pos, parts[i], room + 1);
        BlankForReportLine(slotText + pos, '\\');
        pos += (int)strlen(slotText + pos);
        if (i < 3)
            slotText[pos++] = '\\';
    }
    slotText[pos] = 0;
}

static char *Join(const char *a, const char *sep, const char *b)
{
    size_t la = strlen(a), ls = strlen(sep), lb = strlen(b);
    char *r = (char *)malloc(la + ls + lb + 1);
    if (!r)
        return nullptr;
    memcpy(r, a, la);
    memcpy(r + la, sep, ls);
    memcpy(r + la + ls, b, lb + 1);
    return r;
}

static char *Dup(const char *s)
{
    size_t n = strlen(s);
    char *r = (char *)malloc(n + 1);
    if (r)
        memcpy(r, s, n + 1);
    return r;
}

void PickRecord(const char *lineText, int codeSet, PickedRecord *out)
{
    memset(out, 0, sizeof *out);

    char *id = MarcLineSubfield(lineText, "001", nullptr);
    // An 001 value of "1" counts as no identifier and falls back to the ISBN.
    if (!id || strcmp(id, "1") == 0) {
        free(id);
        id = nullptr;
        char *isbn = MarcLineSubfield(lineText, "020", "$a");
        if (isbn) {
            // Four bytes for "ISBN" and one for the terminator; the copy only drops characters, so
            // "963-11 1234-5" becomes "ISBN9631112345". A failed malloc leaves the identifier
            // null, which FillHitSlot rejects.
            char *digits = (char *)malloc(strlen(isbn) + 5);
            if (digits) {
                strcpy(digits, "ISBN");
                char *d = digits + 4;
                for (const char *s = isbn; *s; s++)
                    if (*s != ' ' && *s != '-')
                        *d++ = *s;
                *d = 0;
            }
            id = digits;
            free(isbn);
        } else {
            id = Dup("NincsRecAzon");
        }
    }
    out->identifier = id;

    char *a = MarcLineSubfield(lineText, "245", "$a");
    if (a) {
        char *b = MarcLineSubfield(lineText, "245", "$b");
        if (b) {
            // Title and remainder are joined as "a : b"; without $a, 787 $v is used even when $b
            // exists.
            out->title = Join(a, " : ", b);
            free(a);
            free(b);
        } else {
            out->title = a;
        }
    } else {
        out->title = MarcLineSubfield(lineText, "787", "$v");
        if (!out->title)
            out->title = Dup("<cim nelkul>");
    }

    out->responsibility = MarcLineSubfield(lineText, "245", "$c");
    if (!out->responsibility) {
        char *na = MarcLineSubfield(lineText, "100", "$a");
        char *nj = MarcLineSubfield(lineText, "100", "$j");
        // With only one of 100 $a and $j, that one is the responsibility; with neither it stays
        // null, which BuildReportText writes as an empty part.
        if (na && nj) {
            out->responsibility = Join(na, " ", nj);
            free(na);
            free(nj);
        } else {
            out->responsibility = na ? na : nj;
        }
    }
    out->date = MarcLineSubfield(lineText, "260", "$c");
    out->isbn = MarcLineSubfield(lineText, "020", "$a");

    // Title, date and responsibility are converted; identifier and ISBN are passed on as received.
    if (codeSet > 0) {
        RecordTextToLatin2(out->responsibility, codeSet);
        RecordTextToLatin2(out->date, codeSet);
        RecordTextToLatin2(out->title, codeSet);
    }
}

void FreePicked(PickedRecord *p)
{
    free(p->identifier);
    free(p->title);
    free(p->date);
    free(p->responsibility);
    free(p->isbn);
    // Zeroing means a second FreePicked call frees only null pointers.
    memset(p, 0, sizeof *p);
}

bool FillHitSlot(HitSlot *slot, const PickedRecord *p)
{
    if (!p->identifier)
        return false;
    char identifier[HitIdSize];
    // The value is cut to 49 characters before trimming, so blanks left at the cut are trimmed
    // too.
    CopyTrunc(identifier, p->identifier, HitIdSize);
    BlankForReportLine(identifier, '|');
    size_t n = strlen(identifier);
    while (n > 0 && identifier[n - 1] == ' ')
        identifier[--n] = 0;
    if (n == 0)
        return false;
    // The slot is only written once the identifier is known to be non-empty.
    memcpy(slot->identifier, identifier, n + 1);
    BuildReportText(slot->text, p->title, p->date, p->responsibility, p->isbn);
    return true;
}

void WriteHitList(FILE *f, const HitList *list, bool trace)
{
    fprintf(f, "Sum:%d, Num:%d, Megj:%s\n", (int)list->total, (int)list->stored, list->note);
    if (trace)
        printf("Sum:%d, Num:%d, Megj:%s\n", (int)list->total, (int)list->stored, list->note);
    for (int k = 0; k < list->stored; k++) {
        if (trace)
            printf("%3d kiirva\n", k);
        // Each line reads "index:identifier|text"; the identifier holds no '|', so the first '|'
        // on a line ends it.
        fprintf(f, "%d:%s|%s\n", k, list->slots[k].identifier, list->slots[k].text);
    }
}

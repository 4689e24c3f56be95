// The hit list: one slot per stored record with its identifier and its
// report text (title '\' date '\' responsibility '\' ISBN).
#ifndef ZAVLIN_HITLIST_H
#define ZAVLIN_HITLIST_H

#include <cstdint>
#include <cstdio>

const int HitIdSize = 50;
const int HitTextSize = 512;

struct HitSlot {
    char identifier[HitIdSize];
    char text[HitTextSize];
};

struct HitList {
    int32_t total;       // hits reported by the server
    uint16_t stored;     // records in slots
    char note[50];
    HitSlot *slots;      // n slots
};

// Zero-filled hit list for n records; null when it cannot be allocated.
HitList *NewHitList(int n);
void FreeHitList(HitList *list);

// Replaces, in place, every byte below 0x20 (CR, LF, ESC, ...), DEL and the
// separator (0: none) by a blank, so that the text can stand as a field of
// a report line.
void BlankForReportLine(char *text, char separator);

// Joins the four parts into slot text with a '\' between them.  Each part is
// cut so that the separators after it still fit; the title is never longer
// than 461 characters; the text is always terminated.  A null part is empty.
// A '\' or a control byte inside a part becomes a blank.
void BuildReportText(char *slotText, const char *title, const char *date,
                     const char *responsibility, const char *isbn);

// The texts picked from one record's line text.
struct PickedRecord {
    char *identifier;
    char *title;
    char *date;
    char *responsibility;
    char *isbn;
};

// Picks identifier, title, date, responsibility and ISBN from the line text
// and converts title, date and responsibility from the record code set to
// ISO-8859-2 (code set above 0).  Free with FreePicked.
void PickRecord(const char *lineText, int codeSet, PickedRecord *out);
void FreePicked(PickedRecord *p);

// Fills slot from a picked record.  In the identifier a '|' or a control
// byte becomes a blank, and trailing blanks go as from every picked value;
// false (slot untouched) when the identifier is then empty, which rejects
// the record.
bool FillHitSlot(HitSlot *slot, const PickedRecord *p);

// Writes the "Sum:" line and one line per stored slot.
void WriteHitList(FILE *f, const HitList *list, bool trace);

#endif

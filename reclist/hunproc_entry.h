// Main and added entries of a bibliographic record: the entry markers
// (indicator 1 of 245, indicator 2 of the name and title entry fields 1XX,
// 7XX, 730 and 740), the count of co-author entries and the record's
// authorship class with its message.
#ifndef RECLIST_HUNPROC_ENTRY_H
#define RECLIST_HUNPROC_ENTRY_H

// Record-wide values of the current record's check.
inline thread_local int LinkState = 0;  // 1 when the record is linked to its common record (set by the driver)
inline thread_local int TitleMainEntry = 0;  // 1 when the first 245 is marked as main entry (set by DetermineAuthorship)

// Modes of CheckEntryTypes.
enum EntryCheckMode {
    kEntryFirst = 1,        // the first occurrence of the family has the marker
    kEntryEvery = 2,        // every (author-type) occurrence of the family has the marker
    kEntryAbsent = 5,       // no tag of the family is present
    kEntryContributor = 6,  // every contributor entry ($4 or $x) has the marker
};

// Base 100: 1 when 100, 110 or 111 is present.  Base 700: 1 when 700, 710 or
// 711 holds an author-type entry (an occurrence with $a and without $4 and
// $x; a tag's occurrences are looked at up to the first one without $a).
// Any other base: 1 when the tag is present.
int HasAuthorEntry(int base);

// 1 when the rule of the mode holds for the tag's family (100 stands for
// 100, 110, 111; 700 for 700, 710, 711) and the marker ('0' main, '1' added,
// '2' analytic entry), else 0.  Messages 21, 22, 24, 48 and 99 only when
// report is non-zero.
int CheckEntryTypes(int tag, int mode, char marker, int report);

// Counts the author-type entries of 700, 710 and 711 (messages 41, 66 and
// 57) and returns the CoAuthorClass (0 to 5).  Issues messages: call it once
// per record.
int ClassifyAddedEntries();

// Sets TitleMainEntry, checks the contributor entries and, except for a
// series record (kind 51, result 12), the entry markers for the record's
// make-up, the uniform-title links and the link numbers (message 56), then
// issues the authorship message 27 and returns the class (1 to 11; 6 and 10
// never occur).
int DetermineAuthorship(int coAuthorClass, int parallelTitleCode);

// The text of an authorship class for message 27 ("" for 6, 10 and any
// value outside 1 to 11).
const char *AuthorshipClassText(int authorshipClass);

#endif

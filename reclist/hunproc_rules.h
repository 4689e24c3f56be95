// HUNMARC rule tables compiled into the checker, and the two generic checks
// that hold one field against its tag rule: is the tag known and may it
// repeat (CheckTagRule), and are its indicators and subfield codes allowed
// (CheckIndicatorsAndSubfields).
#ifndef RECLIST_HUNPROC_RULES_H
#define RECLIST_HUNPROC_RULES_H

#include <cstdint>

struct FieldEntry;
struct FieldOccurrence;

// One allowed subfield code of a tag rule.
struct SubfieldRule {
    char code;
    bool repeatable;  // may occur more than once within one occurrence
    bool obsolete;    // still accepted, but reported as obsolete
};

enum TagRuleFlag : uint8_t {
    kTagMandatory = 1,   // the record must hold the field
    kTagRepeatable = 2,  // the field may occur more than once
    kTagLocal = 4,       // a locally defined field
};

// One row of a tag-rule table.
struct TagRule {
    int16_t tag;
    uint8_t flags;                  // TagRuleFlag bits
    const char *ind1;               // allowed first indicators; "" = not checked
    const char *ind2;               // allowed second indicators; "" = not checked
    const SubfieldRule *subfields;  // allowed subfield codes (none: every code is unknown)
    int subfieldCount;
};

// Bibliographic records, ascending by tag.
extern const TagRule BibTagRules[];
extern const int BibTagRuleCount;  // 142
// UDC-table records (record kind 54), ascending by tag.
extern const TagRule UdcTagRules[];
extern const int UdcTagRuleCount;  // 10

// A record may hold only one tag of each group (0 = unused place).
extern const int16_t TagGroups[7][4];
// Tags whose every occurrence must have a $a.
extern const int16_t SubfieldARequired[32];

// Title tags with the indicator (1 or 2) that holds the non-filing count.
struct NonfilingTag {
    int16_t tag;
    uint8_t indicator;
};
extern const NonfilingTag NonfilingTags[17];

// Library codes accepted in 850 $a and 852 $a (compared without case).
extern const char *const LibraryCodes[32];
// Source codes accepted in 650 $2 and 655 $2 (compared without case).
extern const char *const SubjectSourceCodes[17];

// Record-wide counters; the check driver sets both to 0 for every record.
inline thread_local int Field740Count = 0;  // occurrences of 740 (set when 740 is checked)
inline thread_local int MaxLinkNumber = 0;  // largest $8 value met in any checked field

// The indicator byte at position pos (0 or 1) of an occurrence, or -1 when
// the occurrence's text does not reach that far (a missing indicator).
int OccurrenceIndicator(const FieldOccurrence *occ, int pos);
// The character to print for an indicator returned by OccurrenceIndicator:
// '?' for a missing one.
char IndicatorChar(int indicator);

// Reads a decimal number from the start of a text of len bytes, as the
// standard string-to-integer conversion reads it (leading white space, an
// optional sign, digits), never past len bytes.  No digits give 0; a value
// outside the int range is clamped to INT_MIN or INT_MAX.
int ReadDecimalPrefix(const char *text, int len);

// The row index of the tag in the table, or -1 (message 3) when it is
// unknown; message 2 for a repeated non-repeatable field, message 98 for a
// local one.  For tag 1 with a copy buffer, the text of the first
// occurrence is copied into it (at most bufLen characters) and terminated,
// so the buffer must hold bufLen + 1 bytes.
int CheckTagRule(const TagRule *table, int rowCount, const FieldEntry *entry, int tag,
                 char *copyBuf, int bufLen);

// Checks the indicators and subfields of every occurrence of the field
// against the rule row (messages 4 to 8 and 36); keeps Field740Count and
// MaxLinkNumber.
void CheckIndicatorsAndSubfields(const FieldEntry *entry, int tag, const TagRule *row);

#endif

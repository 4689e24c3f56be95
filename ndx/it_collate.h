// Text collation of index keys: SortCode texts ordered by a sort table of the
// database description, the wildcard match built on it, and the resolution
// of sort-table numbers to weight tables.
//
// A sort table is 512 u16 weights (1024 bytes as stored, little-endian)
// indexed by SortCode.  Weight 0: the character is ignored.  Bit 0x2000: the
// character is ignored while it stands in the leading part of a text, and
// counts without that bit anywhere else.  Table number 65535 means plain
// byte order; table 7 is the secondary table, whose weights replace those of
// the default table for every code outside 84..255 when an index names it.
#ifndef ZX_NDX_IT_COLLATE_H
#define ZX_NDX_IT_COLLATE_H

#include <cstdint>

#include "common/lebytes.h"
#include "common/sortcode.h"

enum : unsigned {
    SORT_TABLE_PLAIN = 65535,     // plain byte order
    SORT_TABLE_SECONDARY = 7,     // the secondary table
    SORT_TABLE_BYTES = 1024,      // one stored table
    SORT_WEIGHT_LEADING = 0x2000  // ignored in the leading part of a text
};

// A resolved collation: the weights of one sort table (1024 stored bytes,
// little-endian), and optionally the secondary table that gives the weights
// of every code outside 84..255.  A null main table means plain byte order.
// The pointers are views for the current operation only.
struct Collation {
    const unsigned char *main = nullptr;
    const unsigned char *secondary = nullptr;
};

inline unsigned CollationWeight(const Collation &c, unsigned code)
{
    const unsigned char *t =
        (c.secondary && (code < SORTCODE_FIRST_LETTER || code > 255)) ? c.secondary : c.main;
    return LoadLe16(t + 2 * code);
}

// Collates two terminated SortCode texts.  prefix: a is a prefix pattern
// (equal when b starts with a).  Only the sign of the result counts.
int CollateWith(const unsigned char *a, const unsigned char *b, const Collation &c, int prefix);

// As CollateWith, comparing only the first character of each text.
int CompareCharsWith(const unsigned char *a, const unsigned char *b, const Collation &c);

// 1 when text matches pattern (0x1A in the pattern stands for any run of
// characters, also none), else 0.
int WildcardMatchWith(const unsigned char *text, const unsigned char *pattern,
                      const Collation &c);

// Byte length of the character at text: 2 for a second-plane code, 1
// otherwise (also for the terminator and an escape before it).
inline int SortCharLength(const unsigned char *text)
{
    return (text[0] == SORTCODE_ESCAPE && text[1] != 0) ? 2 : 1;
}

// The engine's copy of the description's default sort-table number, set
// when the database's index files are opened (65535 until then).
extern unsigned IndexDefaultSortTable;
// Takes the default sort-table number from the current description (65535
// without one).
void LoadIndexDefaultSortTable();

// Collation of table number t with second table t2 through the current
// description: table t, with table 7 as the secondary table when t is the
// default table and t2 is 7.  Returns 0 when a table asked for is missing
// (it is then left out: plain byte order without the main table, the main
// table alone without the secondary), 1 otherwise.
int ResolveCollation(unsigned t, unsigned t2, Collation *c);
// 1 when sort-table number t is 65535 or names a table of the current
// description (its slot inside, not null, its 1024 bytes inside).
int SortTableValid(unsigned t);

// Collation by table numbers through the current description.
int CollateKeys(const unsigned char *a, const unsigned char *b, unsigned t, unsigned t2,
                int prefix);
int CompareSortChars(const unsigned char *a, const unsigned char *b, unsigned t, unsigned t2);
int WildcardMatch(const unsigned char *text, const unsigned char *pattern, unsigned t,
                  unsigned t2);

#endif

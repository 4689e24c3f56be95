// Title-field checks of a bibliographic record: the non-filing counts that
// title fields carry in an indicator, subordinate parts that need their
// superior part, and the $8 links between uniform titles (730) and the
// titles of a collection (740).
#ifndef RECLIST_HUNPROC_TITLE_H
#define RECLIST_HUNPROC_TITLE_H

// Messages 105, 51 and 52 for the title tags of NonfilingTags.
void CheckNonfilingCounts();
// Messages 54 (a $b without $a in 110, 610, 710, 111, 611, 711) and 53
// (a $e without $c in 245).
void CheckCorporateSubunits();
// Messages 64, 65, 67, 68 and 55 for the record's authorship class.
void CheckUniformTitleLinks(int authorshipClass);

#endif

// The record check driver: holds the current parsed and classified record
// against the HUNMARC rules and stores every finding as a numbered message.
#ifndef ZX_RECLIST_HUNPROC_H
#define ZX_RECLIST_HUNPROC_H

// Returns the AuthorshipClass: 0 unknown kind, 1 to 11 bibliographic
// records, 12 series, 13 authority or UDC-table record.  Null output
// pointers, a null link list and a null statistics array are skipped.
// The link list holds slots of slotLength + 1 bytes within listSize bytes:
// slot 0 the record's 001, then the $w texts of the link field; nothing is
// written past listSize.  docKindStats has 53 cells.
int CheckMarcRecord(int *parallelTitleCode, int *coAuthorClass, char *linkIdList, int slotLength,
                    int listSize, int *unlinked, int *messageCounts, int countLimit,
                    int *docKindStats);

// The suffix ("as", "es", "os", "ös") that a number takes in Hungarian, as
// in "773-as mező", "765-ös mező", "770-es mező".
const char *NumberSuffix(int n);

#endif

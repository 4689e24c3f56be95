// Record classification: the kind of the current record in the suite's
// record-type numbering, its MARC format and whether its 001 is a record
// identifier of the suite.
#ifndef ZX_RECLIST_CLASSIFY_H
#define ZX_RECLIST_CLASSIFY_H

#include <cstdint>

// Of the record that the calling thread works on.
inline thread_local uint16_t RecordKind = 255;  // 255 when it cannot be decided
inline thread_local int MarcType = 1;  // 1 HUNMARC, 2 MARC 21
inline thread_local int SuiteRecordFlag = 0;  // 1 when 001 is a suite identifier of this kind

// Classifies the current record (leader and field table); everyHunmarc is
// the "--hunmarc" setting.
void ClassifyRecord(int everyHunmarc);

#endif

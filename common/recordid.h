// Record identifiers: 6 bytes that address a stored record of the suite.
//   bytes 0-2  record number, little-endian (0xFFFFFF: the null identifier)
//   byte  3    record type
//   bytes 4-5  version, little-endian (0xFFFF: any version)
// Text form: the type letters, the number in decimal, and ".version" unless
// the version is 1 (type 48, number 12, version 3 -> "a12.3").
#ifndef ZX_COMMON_RECORDID_H
#define ZX_COMMON_RECORDID_H

#include <cstdint>

struct RecordId {
    unsigned char bytes[6];
};
static_assert(sizeof(RecordId) == 6, "RecordId is a 6-byte stored layout");

constexpr uint32_t kNullRecordNumber = 0xFFFFFF;
constexpr uint32_t kMaxRecordNumber = 0xFFFFFE;
constexpr uint16_t kAnyVersion = 0xFFFF;
// Longest text form (two letters, eight digits, a dot, five digits) plus the
// terminator.
constexpr int kRecordIdTextSize = 17;

uint32_t RecordIdNumber(const RecordId *id);
unsigned RecordIdType(const RecordId *id);
unsigned RecordIdVersion(const RecordId *id);
void SetRecordId(RecordId *id, uint32_t number, unsigned type, unsigned version);

// Writes the text form into buffer (at least kRecordIdTextSize bytes).
char *FormatRecordId(const RecordId *id, char *buffer);
// The text form in the calling thread's scratch area, valid until the next
// RecordIdText on the same thread.
const char *RecordIdText(const RecordId *id);
// Reads the text form; id, or null when text is not exactly the text form of
// an identifier (id may then be partly written).  Numbers above 0xFFFFFE and
// versions above 0xFFFF are refused.
RecordId *ParseRecordId(const char *text, RecordId *id);
// As ParseRecordId, into the calling thread's scratch area.
RecordId *ParseRecordIdText(const char *text);

int IsNullRecordId(const RecordId *id);
void SetNullRecordId(RecordId *id);
void CopyRecordId(const RecordId *source, RecordId *target);
int SameRecordId(const RecordId *a, const RecordId *b);

#endif

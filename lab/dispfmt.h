// Display formats ("aliases"): a record turned into one line of text in the
// internal code through the formats and format groups of the loaded
// description.
//
// Format numbers are 16 bits: bit 15 clear, the low 9 bits index the format
// table; bit 15 set, the low 15 bits index the group table, which picks a
// format by the record's class.  With bits 9 to 14 ignored, 508 (in a link
// item) is the linked record's identifier, 510 the record's main field and
// 511 a fixed text.
//
//     char *text = nullptr;
//     int r = AliasEval(&rec, &text, format);   // 0, 8 memory, 91 empty
//     ...                                       // text (may be null) freed with free()
//
// Description layouts (little-endian, slots relocated):
//   FormatGroup    u16 n, n x {i16 class, i16 format}
//   DisplayFormat  i16 class (<0 any), u16 limit L, u8 maximum producing
//                  items, u8 count, count x slot to a FormatItem
//   FormatItem     u16 kind (0 literal, 1 field item, 2 sub-format, 3 field
//                  item over link and sub-record fields), then a slot to the
//                  literal, a FieldItem, or the i16 format
//   FieldItem      26 bytes, read by ReadFieldItem below
// Every text handed out is a new malloc buffer that the caller frees.
#ifndef ZX_LAB_DISPFMT_H
#define ZX_LAB_DISPFMT_H

#include "common/dbdesc_access.h"
#include "lab/labrec.h"

#include <cstdint>

constexpr int kFormatRecordId = 508;
constexpr int kFormatMainField = 510;
constexpr int kFormatFixedText = 511;
constexpr int kFormatDerivedText = 0x0C00;
constexpr int kFormatMaxDepth = 8;

// Field-item flags.
constexpr uint16_t kItemMandatory = 0x0004;
constexpr uint16_t kItemCount = 0x0008;
constexpr uint16_t kItemRightAlign = 0x0010;
constexpr uint16_t kItemSeparatorCount = 0x4000;

constexpr uint32_t kFieldItemSize = 26;

// A field item as read from the description (texts point into it and are
// null when absent).  Items are copied before use: a caller may change the
// field number of its copy.
struct FieldItem {
    uint8_t field = 0;
    uint16_t width = 0;
    uint16_t flags = 0;
    const char *prefix = nullptr;
    const char *suffix = nullptr;
    const char *empty = nullptr;
    uint8_t maxOccurrences = 0;
    const char *separator = nullptr;
    const char *mask = nullptr; // value fields
    int16_t format = 0;         // link and sub-record fields
};
bool ReadFieldItem(DescRef ref, FieldItem *out);

// A display format of the description.
struct FormatView {
    int16_t cls = -1;
    uint16_t limit = 0;
    uint8_t maxItems = 0;
    uint8_t count = 0;
    DescRef ref;
    DescRef Item(unsigned i) const { return ref.Slot(6 + 4 * i); }
};
// Entry n & 0x1FF of the format table; false when absent.
bool ReadFormat(int n, FormatView *out);
// The format that group (n & 0x7FFF) gives for a record class; 510 for an
// empty or absent group or when no pair matches.
int GroupFormat(int n, int cls);

// The fixed texts (internal code) and their lengths in characters.
enum FixedTextId {
    kDepthLimitText,    // 14
    kFixedFormatText,   // 13, format 511
    kWrongClassText,    // 10
    kUnreadableText,    // 15
    kEmptySliceMarker,  // 5
    kMissingRecordMarker // 3
};
const char *FixedText(FixedTextId id);
// A new copy of a fixed text; null when memory is short.
char *FixedTextCopy(FixedTextId id);

// Process-wide state of the interpreter.
extern int32_t FormatDepth;
extern int32_t SeparatorCount;

int AliasEval(LabRec *rec, char **text, int format);
int InterpretFormat(LabRec *rec, char **text, int n);
// Writes the item at *pos (advancing it), never beyond end (the last usable
// position) but for a terminating NUL one byte later.
int FormatFieldItem(LabRec *rec, const FieldItem *item, char **pos, char *end);
int MainFieldText(LabRec *rec, char **text, int depth);
// A LabBlock of 22 + length + 1 bytes: 16 zero bytes, the record's
// identifier, the text.  Format 0x0C00 takes the derived text of rule ruleId.
int FormatTextBlock(LabRec *rec, void **block, int format, const RecordId *ruleId);
// The display text of stored record id under format, or null.
char *LinkKeyText(const RecordId *id, int format);

#endif

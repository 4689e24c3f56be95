/*
 * Packs, reads, formats and parses the six-byte record identifiers laid out in recordid.h. The
 * accessors read the little-endian fields. FormatRecordId and ParseRecordId convert between the
 * bytes and the text form, and parsing is checked by formatting the result back. RecordIdText and
 * ParseRecordIdText use per-thread scratch slots, so each call overwrites the previous result on
 * the same thread.
 */
#include "common/recordid.h"

#include "common/lebytes.h"
#include "zxcore/zxthread.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

uint32_t RecordIdNumber(const RecordId *id)
{
    return LoadLe24(id->bytes);
}

unsigned RecordIdType(const RecordId *id)
{
    return id->bytes[3];
}

unsigned RecordIdVersion(const RecordId *id)
{
    return LoadLe16(id->bytes + 4);
}

void SetRecordId(RecordId *id, uint32_t number, unsigned type, unsigned version)
{
    // Only the low 24 bits of number are kept, so 0x1000000 is stored as 0; version is cut to 16
    // bits.
    StoreLe24(id->bytes, number & 0xFFFFFF);
    id->bytes[3] = static_cast<unsigned char>(type);
    StoreLe16(id->bytes + 4, static_cast<uint16_t>(version));
}

char *FormatRecordId(const RecordId *id, char *buffer)
{
    unsigned type = RecordIdType(id);
    char letters[3] = {0, 0, 0};
    // Types below 48 get two letters counting down from "aa" (47 -> "aa", 46 -> "ab", 21 -> "ba"),
    // types 48-73 one letter "a"-"z", and types from 74 two letters from "ca" (74 -> "ca", 100 ->
    // "da").
    if (type < 48) {
        letters[0] = static_cast<char>('a' + (47 - type) / 26);
        letters[1] = static_cast<char>('a' + (47 - type) % 26);
    } else if (type < 74) {
        letters[0] = static_cast<char>('a' + (type - 48));
    } else {
        letters[0] = static_cast<char>('c' + (type - 74) / 26);
        letters[1] = static_cast<char>('a' + (type - 74) % 26);
    }
    unsigned version = RecordIdVersion(id);
    // Version 1 is the only one left out; type 75, number 7, version 2 prints as "cb7.2".
    if (version == 1)
        snprintf(buffer, kRecordIdTextSize, "%s%u", letters, static_cast<unsigned>(RecordIdNumber(id)));
    else
        snprintf(buffer, kRecordIdTextSize, "%s%u.%u", letters, static_cast<unsigned>(RecordIdNumber(id)),
                 version);
    return buffer;
}

const char *RecordIdText(const RecordId *id)
{
    return FormatRecordId(id, ThreadScratch()->scratch + kScratchRecordIdText);
}

RecordId *ParseRecordId(const char *text, RecordId *id)
{
    if (!text || !text[0] || !text[1] || !id)
        return nullptr;
    // A second character in 0x61-0x7F marks two type letters, read with the inverse of the
    // formulas in FormatRecordId. Otherwise one letter is read, and 'a' gives 97 - 49 = 48.
    int c0 = static_cast<signed char>(text[0]);
    int c1 = static_cast<signed char>(text[1]);
    int type;
    const char *num;
    if (c1 > 0x60 && c1 < 0x80) {
        if (c0 > 'b')
            type = 74 + 26 * (c0 - 'c') + (c1 - 'a');
        else
            type = 47 - 26 * (c0 - 'a') - (c1 - 'a');
        num = text + 2;
    } else {
        type = c0 - 49;
        num = text + 1;
    }
    // Letters out of range give a type whose text form differs from the input, which the check
    // below then refuses.
    type &= 0xFF;

    errno = 0;
    // strtol stops at the first non-digit and the version is read after the first dot anywhere;
    // stray signs, blanks or text are left to the check below.
    long number = strtol(num, nullptr, 10);
    if (errno == ERANGE || number < 0 || number > static_cast<long>(kMaxRecordNumber))
        return nullptr;
    long version = 1;
    if (const char *dot = strchr(text, '.')) {
        errno = 0;
        version = strtol(dot + 1, nullptr, 10);
        if (errno == ERANGE || version < 0 || version > 0xFFFF)
            return nullptr;
    }
    SetRecordId(id, static_cast<uint32_t>(number), static_cast<unsigned>(type), static_cast<unsigned>(version));

    // Only the exact text form is an identifier: the identifier must print
    // back as the whole given text.
    char back[kRecordIdTextSize];
    FormatRecordId(id, back);
    // For example, "a012" prints back as "a12" and "a12.1" as "a12", so both are refused.
    if (strlen(back) != strlen(text) || strcasecmp(back, text) != 0)
        return nullptr;
    return id;
}

RecordId *ParseRecordIdText(const char *text)
{
    RecordId *slot = reinterpret_cast<RecordId *>(ThreadScratch()->scratch + kScratchRecordId);
    return ParseRecordId(text, slot);
}

int IsNullRecordId(const RecordId *id)
{
    // Only the number field decides; the type and version do not matter.
    return (!id || RecordIdNumber(id) == kNullRecordNumber) ? 1 : 0;
}

void SetNullRecordId(RecordId *id)
{
    // The type byte is left as it was.
    StoreLe24(id->bytes, kNullRecordNumber);
    StoreLe16(id->bytes + 4, 0);
}

void CopyRecordId(const RecordId *source, RecordId *target)
{
    if (source && target)
        memcpy(target->bytes, source->bytes, sizeof target->bytes);
}

int SameRecordId(const RecordId *a, const RecordId *b)
{
    if (!a || !b)
        return 0;
    // All six bytes are compared, so the same number with another version is a different
    // identifier.
    return memcmp(a->bytes, b->bytes, sizeof a->bytes) == 0 ? 1 : 0;
}

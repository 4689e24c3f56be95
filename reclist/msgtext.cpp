/*
 * Turns record text in the record's detected code set (CP852, UTF-8 or ANSEL for DetectedCodeSet
 * 3, 4 and 5, ISO-8859-2 otherwise) into ISO-8859-2 for the program's messages. Single characters
 * are measured with RecordCharLength and converted one at a time through the internal code. Whole
 * texts go through RecordTextToProgram into one of two per-thread buffers used in turn, so a
 * result stays valid until the same thread has made two more. ReleaseRecordTexts frees those
 * buffers.
 */
#include "reclist/msgtext.h"

#include "common/marcconv.h"
#include "reclist/rcodeset.h"

#include <cstdlib>
#include <cstring>

namespace {

// Two results in turn, so that one message can take two record texts.
constexpr int kTextSlots = 2;
// Per-thread buffers grown on demand and kept between calls; nextSlot picks the one the next call
// hands out.
thread_local char *slotText[kTextSlots];
thread_local size_t slotSize[kTextSlots];
thread_local int nextSlot = 0;

// The internal-code text of the record's code set into out (size bytes).
void ToInternal(const char *text, char *out, size_t size)
{
    switch (DetectedCodeSet) {
    case 3: Cp852ToInternalN(text, out, size); break;
    case 4: Utf8ToInternalN(text, out, size); break;
    case 5: AnselToInternalN(text, out, size); break;
    default: Latin2ToInternalN(text, out, size); break;
    }
}

// True when the record's code set reads the text differently from
// ISO-8859-2: a byte from 0x80 up, or an ANSEL escape.
bool NeedsConversion(const char *text, int length)
{
    // Code sets outside 3 to 5 are read as ISO-8859-2, so they never need conversion.
    if (DetectedCodeSet < 3 || DetectedCodeSet > 5)
        return false;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 || (DetectedCodeSet == 5 && c == 0x1B))
            return true;
    }
    return false;
}

char *Slot(size_t size)
{
    const int s = nextSlot;
    nextSlot = (nextSlot + 1) % kTextSlots;
    // A slot only grows, so a shorter request reuses the larger buffer. The turn has already moved
    // on when realloc fails, and the old buffer stays in the slot.
    if (slotSize[s] < size) {
        char *p = static_cast<char *>(std::realloc(slotText[s], size));
        if (!p)
            return nullptr;
        slotText[s] = p;
        slotSize[s] = size;
    }
    return slotText[s];
}

int Utf8SequenceLength(const unsigned char *p, int avail)
{
    const unsigned c = p[0];
    // For example, lead byte 0xC3 gives 2 and 0xE2 gives 3. A continuation byte, or a byte from
    // 0xF8 up, gives 1.
    const int n = c >= 0xC0 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF7 ? 4 : 1;
    if (n == 1 || n > avail)
        return 1;
    for (int i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 1;
    return n;
}

} // namespace

int RecordCharLength(const char *text, int avail)
{
    if (!text || avail <= 0)
        return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    if (DetectedCodeSet == 4)
        return Utf8SequenceLength(p, avail);
    // A byte from 0xE0 to 0xFB followed by a byte from 0x20 up counts as one two-byte character.
    if (DetectedCodeSet == 5 && p[0] >= 0xE0 && p[0] <= 0xFB && avail >= 2 && p[1] >= 0x20)
        return 2;
    return 1;
}

char RecordCharToProgram(const char *text, int length)
{
    if (!text || length <= 0)
        return '?';
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (length == 1 && first < 0x80)
        return static_cast<char>(first);
    // Bytes the code set reads as ISO-8859-2 are returned unchanged.
    if (!NeedsConversion(text, length))
        return static_cast<char>(first);
    char in[8];
    // At most 7 bytes are copied, so `in` keeps room for its terminating zero.
    const int n = length < 7 ? length : 7;
    std::memcpy(in, text, static_cast<size_t>(n));
    in[n] = 0;
    char internal[16];
    char out[16];
    ToInternal(in, internal, sizeof internal);
    InternalToLatin2N(internal, out, sizeof out);
    // The result is used only when the conversion yields exactly one character; none or several
    // give '?'.
    return out[0] != 0 && out[1] == 0 ? out[0] : '?';
}

char RecordCharAt(const char *text, int avail)
{
    return RecordCharToProgram(text, RecordCharLength(text, avail));
}

char RecordLastChar(const char *text, int length)
{
    if (!text || length <= 0)
        return '?';
    int start = length - 1;
    if (DetectedCodeSet == 4) {
        // Steps back over at most three continuation bytes, so a text ending C3 A9 starts at C3.
        // When the sequence found does not reach exactly to the end, only the last byte is taken.
        while (start > 0 && start > length - 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        if (RecordCharLength(text + start, length - start) != length - start)
            start = length - 1;
    } else if (DetectedCodeSet == 5 && start > 0 && RecordCharLength(text + start - 1, 2) == 2) {
        --start;
    }
    return RecordCharToProgram(text + start, length - start);
}

void ReleaseRecordTexts()
{
    for (int s = 0; s < kTextSlots; ++s) {
        std::free(slotText[s]);
        slotText[s] = nullptr;
        slotSize[s] = 0;
    }
    nextSlot = 0;
}

const char *RecordTextToProgram(const char *text, int length, int *outLength)
{
    if (!text || length < 0)
        length = 0;
    const bool convert = length > 0 && NeedsConversion(text, length);
    // The internal code takes at most two bytes a byte; ISO-8859-2 one a code.
    const size_t need = convert ? 3 * static_cast<size_t>(length) + 3 : static_cast<size_t>(length) + 1;
    char *out = Slot(need);
    if (!out) {
        if (outLength)
            *outLength = 0;
        // On a failed allocation a literal is returned, not a slot.
        return "";
    }
    if (!convert) {
        if (length > 0)
            std::memcpy(out, text, static_cast<size_t>(length));
        out[length] = 0;
    } else {
        char *internal = out + length + 1;
        char *in = out;
        std::memcpy(in, text, static_cast<size_t>(length));
        in[length] = 0;
        ToInternal(in, internal, 2 * static_cast<size_t>(length) + 2);
        // The result is never longer than the text: write it over the copy.
        InternalToLatin2N(internal, out, static_cast<size_t>(length) + 1);
    }
    if (outLength)
        *outLength = static_cast<int>(std::strlen(out));
    return out;
}

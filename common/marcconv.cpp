// Record-text converters between SortCode and ISO-8859-2, code page 852,
// UTF-8 and ANSEL, with the evidence counts of the readers.
#include "common/marcconv.h"

#include "common/sortcode.h"

#include <cstdint>
#include <cstring>

namespace {

const zx_detail::MarcLookup &L = zx_detail::kMarcLookup;
using zx_detail::kNoCode;

// Output with room for `room` bytes before the terminator.  A character is
// written whole or not at all; once one does not fit the writer is full and
// the conversion stops.
struct Sink {
    // Next byte to write.
    unsigned char *p;
    // Bytes still free before the terminator's byte; Put1, Put2 and PutN refuse any write larger
    // than this.
    size_t room;
    // Set by a refused write.
    bool full;

    // One byte is kept back from size so End always has a place for the terminator. Callers reject
    // size 0 before constructing, which would otherwise wrap room; kUnbounded gives a room no
    // write can exhaust.
    Sink(char *out, size_t size)
        : p(reinterpret_cast<unsigned char *>(out)), room(size - 1), full(false) {}

    bool Put1(unsigned b)
    {
        // Sets full and yields false, so the caller breaks out of its loop with the text cut
        // before this character.
        if (room < 1)
            return !(full = true);
        *p++ = static_cast<unsigned char>(b);
        --room;
        return true;
    }
    bool Put2(unsigned a, unsigned b)
    {
        if (room < 2)
            return !(full = true);
        p[0] = static_cast<unsigned char>(a);
        p[1] = static_cast<unsigned char>(b);
        p += 2;
        room -= 2;
        return true;
    }
    bool PutN(const unsigned char *b, unsigned n)
    {
        if (room < n)
            return !(full = true);
        for (unsigned i = 0; i < n; ++i)
            p[i] = b[i];
        p += n;
        room -= n;
        return true;
    }
    // A SortCode: one byte, or the escape and the low byte.
    bool PutCode(unsigned code)
    {
        // Codes 256 to 511 are the escape byte and the low byte: 0x121 becomes SORTCODE_ESCAPE,
        // 0x21.
        return code >= 256 ? Put2(SORTCODE_ESCAPE, code & 0xFF) : Put1(code);
    }
    // Terminates at the write position; the byte kept back by the constructor guarantees room.
    void End() { *p = 0; }
};

// Size for the unbounded forms: the caller's buffer must hold the worst case the header gives,
// since nothing here checks it.
constexpr size_t kUnbounded = static_cast<size_t>(-1);

// Reads the code at p and moves p behind it; -1 at the end of the text.
inline int TakeCode(const unsigned char *&p)
{
    unsigned c = *p;
    if (c == 0)
        return -1;
    if (c != SORTCODE_ESCAPE) {
        ++p;
        return static_cast<int>(c);
    }
    // An escape directly before the terminator ends the text without advancing p, so no byte past
    // the terminator is read.
    if (p[1] == 0)
        return -1;
    // Escape and 0x21 give 256 + 0x21 = 0x121.
    c = 256 + p[1];
    p += 2;
    return static_cast<int>(c);
}

// A missing text reads as an empty one.
inline const unsigned char *Bytes(const char *t)
{
    return t ? reinterpret_cast<const unsigned char *>(t) : reinterpret_cast<const unsigned char *>("");
}

// A byte through the plain Latin-2 byte table; a byte without a code is
// left out.
inline bool PutPlainByte(Sink &s, unsigned b)
{
    unsigned code = L.latin2ByteToCode[b];
    // A zero code means the byte has none: nothing is written and true is returned, so conversion
    // goes on.
    return code == 0 || s.PutCode(code);
}

int Latin2Read(const char *text, char *out, size_t size)
{
    if (!out || size == 0)
        return 0;
    Sink s(out, size);
    int count = 0;
    // Evidence: each byte found in the pair table adds one; a byte of 0x80 or above without a pair
    // is copied unchanged and sets the count to -1.
    for (const unsigned char *p = Bytes(text); *p; ++p) {
        unsigned b = *p;
        unsigned code = L.latin2PairRead[b];
        if (code != kNoCode) {
            // The pair code SC_LIST_SEPARATOR is written as code 0x121.
            if (!s.PutCode(code == SC_LIST_SEPARATOR ? 0x121u : code))
                break;
            ++count;
        } else if (b >= 0x80) {
            if (!s.Put1(b))
                break;
            count = -1;
        } else if (!PutPlainByte(s, b)) {
            break;
        }
    }
    s.End();
    return count;
}

int Cp852Read(const char *text, char *out, size_t size)
{
    if (!out || size == 0)
        return 0;
    Sink s(out, size);
    int count = 0;
    // Bytes with a code page 852 code count as evidence; every other byte goes through the Latin-2
    // byte table, so this reader never returns -1.
    for (const unsigned char *p = Bytes(text); *p; ++p) {
        unsigned code = L.cp852Read[*p];
        if (code != kNoCode) {
            if (!s.PutCode(code))
                break;
            ++count;
        } else if (!PutPlainByte(s, *p)) {
            break;
        }
    }
    s.End();
    return count;
}

int Utf8Read(const char *text, char *out, size_t size)
{
    if (!out || size == 0)
        return 0;
    Sink s(out, size);
    int count = 0;
    const unsigned char *p = Bytes(text);
    while (*p) {
        unsigned b = *p;
        if (b < 0x80) {
            if (!PutPlainByte(s, b))
                break;
            ++p;
            continue;
        }
        // A two-byte lead byte: the second byte must have the form 10xxxxxx and its low six bits
        // pick the code within the lead's group. A pair with no code is dropped, both bytes
        // consumed and not counted.
        int g = L.utf8Group[b];
        if (g >= 0) {
            unsigned b1 = p[1];
            if (b1 == 0)
                break;          // sequence cut short by the terminator
            p += 2;
            unsigned code = (b1 & 0xC0) == 0x80 ? L.utf8Second[g][b1 & 0x3F] : kNoCode;
            if (code != kNoCode) {
                if (!s.PutCode(code))
                    break;
                ++count;
            }
            continue;
        }
        if (b == 0xE2) {
            unsigned b1 = p[1];
            // b1 is tested first so that p[2] is only read when p[1] is not the terminator.
            if (b1 == 0 || p[2] == 0)
                break;
            unsigned b2 = p[2];
            p += 3;
            unsigned code = kNoCode;
            // Linear search over the utf8ThreeCount known second and third bytes of the 0xE2
            // group; an unknown triple is dropped whole.
            for (int i = 0; i < L.utf8ThreeCount && code == kNoCode; ++i)
                if (L.utf8Three[i][0] == b1 && L.utf8Three[i][1] == b2)
                    code = L.utf8ThreeCode[i];
            if (code != kNoCode) {
                if (!s.PutCode(code))
                    break;
                ++count;
            }
            continue;
        }
        if (!s.Put1(0x3C))      // a stray byte: '*'
            break;
        ++p;
    }
    s.End();
    return count;
}

// 0xE0 to 0xFB is 28 marks, one row each of anselMark.
inline bool IsAnselMark(unsigned b) { return b >= 0xE0 && b <= 0xFB; }

int AnselRead(const char *text, char *out, size_t size, unsigned options)
{
    if (!out || size == 0)
        return 0;
    Sink s(out, size);
    int count = 0;
    // Evidence only grows while it is not -1, so once a byte rules ANSEL out the result stays -1.
    auto hit = [&count]() {
        if (count >= 0)
            ++count;
    };
    const unsigned char *p = Bytes(text);
    while (*p) {
        unsigned b = *p;
        if (IsAnselMark(b)) {
            unsigned n = p[1];
            if (n == 0)
                break;          // a mark at the end ends the text
            // The table is keyed by lower-case letters; a capital writes the lower-case code + 1,
            // e.g. mark 0xE2 with 'E' writes anselMark[2]['e' - 'a'] + 1.
            unsigned lower = (n >= 'A' && n <= 'Z') ? n - 'A' + 'a' : n;
            unsigned code = (lower >= 'a' && lower <= 'z') ? L.anselMark[b - 0xE0][lower - 'a'] : 0;
            if (code) {
                if (!s.PutCode(n == lower ? code : code + 1))
                    break;
                hit();
                p += 2;
            } else {
                // Only the mark is skipped; the following byte is then read on its own.
                ++p;            // no pair: the mark is left out
            }
            continue;
        }
        // 0x1B and 0xC3 take the next byte with them; both are dropped but count as evidence.
        if (b == 0x1B || b == 0xC3) {
            if (p[1] == 0)
                break;
            p += 2;
            hit();
            continue;
        }
        ++p;
        if (unsigned code = L.anselSpecial[b]) {
            if (!s.PutCode(code))
                break;
            hit();
        } else if (b == 0x97 || b == 0xA0 || (b == 0xAD && (options & ANSEL_AD_EM_DASH))) {
            if (!PutPlainByte(s, b))
                break;
            hit();
        } else if (b <= 0x80) {
            if (!PutPlainByte(s, b))
                break;
        } else {
            count = -1;
        }
    }
    s.End();
    return count;
}

// True when the eight bytes at p are printable ASCII (0x20 to 0x7E): none of
// them counts for any code set or begins a sequence in any reader.
inline bool EightPrintable(const unsigned char *p)
{
    uint64_t w;
    // memcpy reads the eight bytes at any alignment; callers guarantee eight bytes before end.
    memcpy(&w, p, 8);
    // Bytes are below 0x80, so adding 0x60 or 0x01 per byte never carries into the next one. The
    // second test sets each high bit only for bytes of 0x20 or more (0x20 + 0x60 = 0x80, 0x1F +
    // 0x60 = 0x7F); the third sets it for 0x7F alone. A zero byte fails, so a skip never crosses
    // the terminator.
    return (w & 0x8080808080808080ull) == 0 &&
           ((w + 0x6060606060606060ull) & 0x8080808080808080ull) == 0x8080808080808080ull &&
           ((w + 0x0101010101010101ull) & 0x8080808080808080ull) == 0;
}

// The counting loops of the readers above, step for step, without output;
// they stop at a zero byte or at end, and pass printable ASCII eight bytes
// at a time where at least eight bytes are left.
int Latin2Count(const unsigned char *p, const unsigned char *end)
{
    int count = 0;
    for (; p < end && *p; ++p) {
        // Skip runs of printable ASCII, then recheck end and the terminator, since the skip may
        // land on either.
        while (end - p >= 8 && EightPrintable(p))
            p += 8;
        if (p >= end || !*p)
            break;
        unsigned b = *p;
        if (L.latin2PairRead[b] != kNoCode)
            ++count;
        else if (b >= 0x80)
            count = -1;
    }
    return count;
}

int Cp852Count(const unsigned char *p, const unsigned char *end)
{
    int count = 0;
    for (; p < end && *p; ++p) {
        while (end - p >= 8 && EightPrintable(p))
            p += 8;
        if (p >= end || !*p)
            break;
        if (L.cp852Read[*p] != kNoCode)
            ++count;
    }
    return count;
}

int Utf8Count(const unsigned char *p, const unsigned char *end)
{
    int count = 0;
    while (p < end && *p) {
        while (end - p >= 8 && EightPrintable(p))
            p += 8;
        if (p >= end || !*p)
            break;
        unsigned b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int g = L.utf8Group[b];
        if (g >= 0) {
            unsigned b1 = p[1];
            if (b1 == 0)
                break;
            p += 2;
            // Same test as Utf8Read: a continuation byte and a known code in the lead's group.
            if ((b1 & 0xC0) == 0x80 && L.utf8Second[g][b1 & 0x3F] != kNoCode)
                ++count;
            continue;
        }
        if (b == 0xE2) {
            unsigned b1 = p[1];
            if (b1 == 0 || p[2] == 0)
                break;
            unsigned b2 = p[2];
            p += 3;
            for (int i = 0; i < L.utf8ThreeCount; ++i)
                if (L.utf8Three[i][0] == b1 && L.utf8Three[i][1] == b2) {
                    ++count;
                    break;
                }
            continue;
        }
        ++p;
    }
    return count;
}

int AnselCount(const unsigned char *p, const unsigned char *end, unsigned options)
{
    int count = 0;
    while (p < end && *p) {
        while (end - p >= 8 && EightPrintable(p))
            p += 8;
        if (p >= end || !*p)
            break;
        unsigned b = *p;
        if (IsAnselMark(b)) {
            unsigned n = p[1];
            if (n == 0)
                break;
            unsigned lower = (n >= 'A' && n <= 'Z') ? n - 'A' + 'a' : n;
            unsigned code = (lower >= 'a' && lower <= 'z') ? L.anselMark[b - 0xE0][lower - 'a'] : 0;
            if (code) {
                if (count >= 0)
                    ++count;
                p += 2;
            } else {
                ++p;
            }
            continue;
        }
        if (b == 0x1B || b == 0xC3) {
            if (p[1] == 0)
                break;
            p += 2;
            if (count >= 0)
                ++count;
            continue;
        }
        ++p;
        // The byte kinds that AnselRead counts after a special, 0x97, 0xA0 or (with the option)
        // 0xAD; any other byte above 0x80 gives -1, exactly as the reader drops it.
        if (L.anselSpecial[b] || b == 0x97 || b == 0xA0 || (b == 0xAD && (options & ANSEL_AD_EM_DASH))) {
            if (count >= 0)
                ++count;
        } else if (b > 0x80) {
            count = -1;
        }
    }
    return count;
}

struct NeutralBytes {
    bool neutral[256];
    NeutralBytes()
    {
        // A byte is neutral when it is nonzero ASCII, not the ANSEL 0x1B prefix, and has no entry
        // in the Latin-2 pair table, the code page 852 reader or the ANSEL specials.
        for (int b = 0; b < 256; ++b)
            neutral[b] = b != 0 && b < 0x80 && b != 0x1B && L.latin2PairRead[b] == kNoCode &&
                         L.cp852Read[b] == kNoCode && L.anselSpecial[b] == 0;
    }
};

// Writers driven by a per-code byte table (0: left out).
char *WriteByTable(const char *text, char *out, size_t size, const unsigned char *table)
{
    if (!out || size == 0)
        return out;
    Sink s(out, size);
    const unsigned char *p = Bytes(text);
    for (int c; (c = TakeCode(p)) >= 0;) {
        // Codes run 0 to 511 as TakeCode yields them, matching the 512-entry tables; a table byte
        // of 0 drops the character.
        unsigned b = table[c];
        if (b && !s.Put1(b))
            break;
    }
    s.End();
    return out;
}

char *Utf8Write(const char *text, char *out, size_t size)
{
    if (!out || size == 0)
        return out;
    Sink s(out, size);
    const unsigned char *p = Bytes(text);
    for (int c; (c = TakeCode(p)) >= 0;) {
        const unsigned char *u = L.utf8Out[c];
        // Room for three bytes: all three table bytes are stored and p moves by u[0] only, e.g. u
        // = {2, x, y, z} stores x y z and moves 2; the extra byte is overwritten by the next
        // character or the terminator.
        if (s.room >= 3) {
            // Room for the longest form: copy all three bytes, keep u[0].
            s.p[0] = u[1];
            s.p[1] = u[2];
            s.p[2] = u[3];
            s.p += u[0];
            s.room -= u[0];
        } else if (u[0] && !s.PutN(u + 1, u[0])) {
            break;
        }
    }
    s.End();
    return out;
}

char *AnselWrite(const char *text, char *out, size_t size)
{
    if (!out || size == 0)
        return out;
    Sink s(out, size);
    const unsigned char *p = Bytes(text);
    int prev = 0;
    for (int c; (c = TakeCode(p)) >= 0; prev = c) {
        // Codes up to 0x21, other than SC_STORED_LF, become one space; it is left out when the
        // previous code was 0x20.
        if (c <= 0x21 && c != SC_STORED_LF) {
            if (prev != 0x20 && !s.Put1(' '))
                break;
            continue;
        }
        const unsigned char *a = L.anselOut[c];
        // A mark and its letter go out through one Put2, so a mark is never written without its
        // letter.
        if (a[0]) {
            if (!s.Put2(a[0], a[1]))
                break;
        } else if (a[1] && !s.Put1(a[1])) {
            break;
        }
    }
    s.End();
    return out;
}

} // namespace

int Latin2ToInternal(const char *text, char *out) { return Latin2Read(text, out, kUnbounded); }
int Cp852ToInternal(const char *text, char *out) { return Cp852Read(text, out, kUnbounded); }
int Utf8ToInternal(const char *text, char *out) { return Utf8Read(text, out, kUnbounded); }
int AnselToInternal(const char *text, char *out, unsigned options)
{
    return AnselRead(text, out, kUnbounded, options);
}

int Latin2ToInternalN(const char *text, char *out, size_t size) { return Latin2Read(text, out, size); }
int Cp852ToInternalN(const char *text, char *out, size_t size) { return Cp852Read(text, out, size); }
int Utf8ToInternalN(const char *text, char *out, size_t size) { return Utf8Read(text, out, size); }
int AnselToInternalN(const char *text, char *out, size_t size, unsigned options)
{
    return AnselRead(text, out, size, options);
}

namespace {
inline const unsigned char *EndOf(const char *text, size_t length)
{
    // A null text gives end equal to the start of the empty text, so the counters stop at once.
    return Bytes(text) + (text ? length : 0);
}
} // namespace

int Latin2Evidence(const char *text, size_t length) { return Latin2Count(Bytes(text), EndOf(text, length)); }
int Cp852Evidence(const char *text, size_t length) { return Cp852Count(Bytes(text), EndOf(text, length)); }
int Utf8Evidence(const char *text, size_t length) { return Utf8Count(Bytes(text), EndOf(text, length)); }
int AnselEvidence(const char *text, size_t length, unsigned options)
{
    return AnselCount(Bytes(text), EndOf(text, length), options);
}

const bool *NeutralMarcBytes()
{
    // Built on the first call; the language makes this one-time initialisation thread-safe.
    static const NeutralBytes table;
    return table.neutral;
}

bool IsNeutralMarcByte(unsigned char byte)
{
    return NeutralMarcBytes()[byte];
}

char *InternalToLatin2(const char *text, char *out)
{
    return WriteByTable(text, out, kUnbounded, L.latin2RecordWrite);
}
char *InternalToCp852(const char *text, char *out)
{
    return WriteByTable(text, out, kUnbounded, L.cp852Write);
}
char *InternalToUtf8(const char *text, char *out) { return Utf8Write(text, out, kUnbounded); }
char *InternalToAnsel(const char *text, char *out) { return AnselWrite(text, out, kUnbounded); }

char *InternalToLatin2N(const char *text, char *out, size_t size)
{
    return WriteByTable(text, out, size, L.latin2RecordWrite);
}
char *InternalToCp852N(const char *text, char *out, size_t size)
{
    return WriteByTable(text, out, size, L.cp852Write);
}
char *InternalToUtf8N(const char *text, char *out, size_t size) { return Utf8Write(text, out, size); }
char *InternalToAnselN(const char *text, char *out, size_t size) { return AnselWrite(text, out, size); }

char *Latin2StringToInternal(const char *text, char *out)
{
    if (!out)
        return out;
    if (!text) {
        *out = 0;
        return out;
    }
    Sink s(out, kUnbounded);
    // The unbounded sink never fills, so PutPlainByte's result needs no check.
    for (const unsigned char *p = Bytes(text); *p; ++p)
        PutPlainByte(s, *p);
    s.End();
    return out;
}

char *InternalToPlainLatin2(const char *text, char *out)
{
    if (!out)
        return out;
    if (!text) {
        *out = 0;
        return out;
    }
    return WriteByTable(text, out, kUnbounded, L.codeToLatin2);
}

char *InternalToPlainLatin2N(const char *text, char *out, size_t size)
{
    if (!out || size == 0)
        return nullptr;
    // A size of 1 leaves room only for the terminator.
    if (!text || size < 2) {
        *out = 0;
        return out;
    }
    return WriteByTable(text, out, size, L.codeToLatin2);
}

int Latin2CharToInternal(unsigned char byte) { return L.latin2ByteToCode[byte]; }

unsigned char InternalToLatin2Char(int code)
{
    // Codes outside 0 to SORTCODE_COUNT - 1 give 0 rather than indexing the table.
    return code >= 0 && code < SORTCODE_COUNT ? L.codeToLatin2[code] : 0;
}

unsigned char InternalToCwiChar(int code)
{
    return code >= 0 && code < SORTCODE_COUNT ? L.codeToCwi[code] : 0;
}

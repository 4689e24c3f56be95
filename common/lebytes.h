// Little-endian loads and stores of fixed width at any (unaligned) address.
// Every stored layout of the suite (record files, index pages, descriptions)
// is read and written field by field through these helpers, never by laying
// a C++ structure over the bytes.
#ifndef ZX_COMMON_LEBYTES_H
#define ZX_COMMON_LEBYTES_H

#include <cstdint>

inline uint16_t LoadLe16(const void *p)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t LoadLe24(const void *p)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16);
}

inline uint32_t LoadLe32(const void *p)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

inline uint64_t LoadLe64(const void *p)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    return static_cast<uint64_t>(LoadLe32(b)) | (static_cast<uint64_t>(LoadLe32(b + 4)) << 32);
}

inline void StoreLe16(void *p, uint16_t v)
{
    unsigned char *b = static_cast<unsigned char *>(p);
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
}

inline void StoreLe24(void *p, uint32_t v)
{
    unsigned char *b = static_cast<unsigned char *>(p);
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
    b[2] = static_cast<unsigned char>(v >> 16);
}

inline void StoreLe32(void *p, uint32_t v)
{
    unsigned char *b = static_cast<unsigned char *>(p);
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
    b[2] = static_cast<unsigned char>(v >> 16);
    b[3] = static_cast<unsigned char>(v >> 24);
}

inline void StoreLe64(void *p, uint64_t v)
{
    unsigned char *b = static_cast<unsigned char *>(p);
    StoreLe32(b, static_cast<uint32_t>(v));
    StoreLe32(b + 4, static_cast<uint32_t>(v >> 32));
}

#endif

// Texts of the lab tests: program text (Latin-2) to the internal code and
// back.  Bytes below 0x20 are control codes of the internal code and pass
// unchanged both ways.
#ifndef ZX_TESTS_LAB_TEXT_UTIL_H
#define ZX_TESTS_LAB_TEXT_UTIL_H

#include "common/marcconv.h"

#include <string>

inline std::string In(const std::string &latin2)
{
    std::string out;
    for (char c : latin2) {
        if (static_cast<unsigned char>(c) < 0x20) {
            out += c;
            continue;
        }
        char one[2] = {c, 0};
        char buf[8];
        Latin2StringToInternal(one, buf);
        out += buf;
    }
    return out;
}

inline std::string Out(const std::string &internal)
{
    std::string out;
    for (size_t i = 0; i < internal.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(internal[i]);
        if (c < 0x20 && c != 0x03) {
            out += static_cast<char>(c);
            continue;
        }
        size_t n = (c == 0x03 && i + 1 < internal.size()) ? 2 : 1;
        std::string one = internal.substr(i, n);
        char buf[8];
        InternalToPlainLatin2(one.c_str(), buf);
        out += buf;
        i += n - 1;
    }
    return out;
}

#endif

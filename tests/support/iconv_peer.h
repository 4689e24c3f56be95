// glibc's iconv as an independent peer for the converter tests.
#ifndef ZX_TESTS_ICONV_PEER_H
#define ZX_TESTS_ICONV_PEER_H

#include <string>

// Converts with iconv; "" when the text has no form in `to`.
std::string Iconv(const char *to, const char *from, const std::string &in);

#endif

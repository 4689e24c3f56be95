/*
 * Converts a whole string with one iconv call and returns an empty string when the conversion
 * cannot be opened or fails partway.
 */
#include "iconv_peer.h"

#include <iconv.h>

std::string Iconv(const char *to, const char *from, const std::string &in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "";
    std::string out(in.size() * 4 + 8, '\0');
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    char *op = &out[0];
    size_t ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return "";
    // ol now holds the unused room, so this trims the output to the bytes actually written.
    out.resize(out.size() - ol);
    return out;
}

/*
 * Byte-string helpers with no state shared between calls, except the letter-swap tables built once
 * on first use. IsEmailAddress checks the part before '@' (plain characters or quoted runs) and
 * then a dotted domain. The swap functions map every byte through one 256-entry table per
 * direction. UrlFormEncode uses ReplaceAll to turn entities back before it percent-encodes, and
 * the HTML escapers work byte by byte.
 */
#include "common/strutil.h"

#include <cstdio>
#include <cstring>

int BreakTrace(uint16_t a, uint16_t b, const char *file, unsigned line)
{
    // A null file prints as an empty name.
    return fprintf(stdout, "!break:%s/%u: %04x:%04x\n", file ? file : "", line,
                   static_cast<unsigned>(a), static_cast<unsigned>(b));
}

// ---- e-mail addresses ----------------------------------------------------

static bool EmailSpecial(unsigned char c)
{
    // strchr also finds the terminating NUL, so c == 0 must be excluded explicitly.
    return strchr("()<>@,;:\\\"[]", c) != nullptr && c != 0;
}

static bool Printable(unsigned char c)
{
    return c >= 0x21 && c <= 0x7E;
}

int IsEmailAddress(const char *text)
{
    if (!text || !*text)
        return 0;
    const unsigned char *t = (const unsigned char *)text;
    size_t i = 0;
    for (;;) {
        unsigned char c = t[i];
        if (c == 0)
            return 0; // no at sign
        if (c == '@')
            break;
        // A quoted run may start only at the beginning or right after a '.'.
        if (c == '"' && (i == 0 || t[i - 1] == '.')) {
            ++i;
            for (;;) {
                c = t[i];
                if (c == 0)
                    return 0; // ends inside the quoted part
                if (c == '\\') {
                    // The escaped character belongs to the quoted text; a
                    // backslash at the very end leaves it open.
                    if (t[i + 1] < 0x20 || t[i + 1] > 0x7E)
                        return 0;
                    i += 2;
                    continue;
                }
                ++i;
                if (c == '"')
                    break;
                if (!Printable(c))
                    return 0;
            }
            // After the closing quote only '@' or a '.' that starts the next piece may follow.
            if (t[i] == '@')
                break;
            if (t[i] != '.')
                return 0;
            ++i;
            continue;
        }
        if (!Printable(c) || EmailSpecial(c))
            return 0;
        ++i;
    }
    // The part before '@' may not be empty or end in '.'.
    if (i == 0 || t[i - 1] == '.')
        return 0;
    const unsigned char *d = t + i + 1;
    if (!*d)
        return 0;
    bool dot = false;
    for (size_t j = 0; d[j]; ++j) {
        unsigned char c = d[j];
        if (!Printable(c) || EmailSpecial(c))
            return 0;
        if (c == '.') {
            if (j == 0 || d[j - 1] == '.')
                return 0;
            dot = true;
        }
    }
    return dot ? 1 : 0;
}

// ---- letter swap -----------------------------------------------------------

namespace {

// (program text, CWI) pairs; the first row that holds a byte decides.
const unsigned char kSwapPairs[30][2] = {
    {0x97, 0xC4}, {0xC1, 0x8F}, {0xE1, 0xA0}, {0xC9, 0x90}, {0xE9, 0x82}, {0xCD, 0x8D},
    {0xED, 0xA1}, {0xD3, 0x95}, {0xF3, 0xA2}, {0xD6, 0x99}, {0xF6, 0x94}, {0xD5, 0xA7},
    {0xF5, 0x93}, {0xDA, 0x97}, {0xFA, 0xA3}, {0xDC, 0x9A}, {0xFC, 0x81}, {0xDB, 0x98},
    {0xFB, 0x96}, {0xE4, 0x84}, {0xA0, 0xFE}, {0xE2, 0x83}, {0xE1, 0x85}, {0xC4, 0x8E},
    {0xE3, 0x86}, {0xE9, 0x8A}, {0xEC, 0x88}, {0xEB, 0x89}, {0xEE, 0x8C}, {0xEE, 0x8B},
};

// One lookup table per direction, so that every byte is mapped exactly once.
struct SwapTables {
    unsigned char toCwi[256];
    unsigned char toLatin2[256];
    // Each table starts as the identity. Only the first pair that names a byte sets its mapping,
    // so a later duplicate in either column is ignored.
    SwapTables()
    {
        for (int i = 0; i < 256; ++i)
            toCwi[i] = toLatin2[i] = (unsigned char)i;
        bool seenL[256] = {false};
        bool seenC[256] = {false};
        for (const auto &p : kSwapPairs) {
            if (!seenL[p[0]]) {
                seenL[p[0]] = true;
                toCwi[p[0]] = p[1];
            }
            if (!seenC[p[1]]) {
                seenC[p[1]] = true;
                toLatin2[p[1]] = p[0];
            }
        }
    }
};

const SwapTables &Swap()
{
    // Built on the first call and shared by both directions afterwards.
    static const SwapTables tables;
    return tables;
}

void MapInPlace(char *text, const unsigned char *table)
{
    if (!text)
        return;
    // Stops at the first NUL, so text must be NUL-terminated.
    for (unsigned char *p = (unsigned char *)text; *p; ++p)
        *p = table[*p];
}

} // namespace

void Latin2ToCwiInPlace(char *text)
{
    MapInPlace(text, Swap().toCwi);
}

void CwiToLatin2InPlace(char *text)
{
    MapInPlace(text, Swap().toLatin2);
}

// ---- URL form text ---------------------------------------------------------

static int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string UrlFormDecode(const char *text)
{
    std::string out;
    if (!text)
        return out;
    const unsigned char *t = (const unsigned char *)text;
    bool anyItem = false;
    size_t i = 0;
    while (t[i]) {
        unsigned char c = t[i];
        if (c == '%') {
            ++i;
            // Up to two characters follow; the text may end before them.
            int value = 0;
            bool digits = true;
            for (int k = 0; k < 2 && t[i]; ++k, ++i) {
                int h = HexValue(t[i]);
                if (h < 0)
                    digits = false;
                else if (digits)
                    value = value * 16 + h;
            }
            if (value > 0)
                out += (char)value;
            anyItem = true;
        } else if (c == '&') {
            ++i;
            // "&amp;" collapses to one '&', while a bare '&' is kept.
            if (strncmp((const char *)t + i, "amp;", 4) == 0)
                i += 4;
            out += '&';
            anyItem = true;
        } else if (c == '+' || c == ' ') {
            ++i;
            if (anyItem)
                out += ' ';
        } else {
            out += (char)c;
            ++i;
            anyItem = true;
        }
    }
    size_t end = out.find_last_not_of(' ');
    out.erase(end == std::string::npos ? 0 : end + 1);
    return out;
}

std::string UrlFormEncode(const char *text)
{
    std::string s = text ? text : "";
    // "&amp;" is undone last, so "&amp;lt;" becomes "&lt;" rather than "<", and that is then
    // encoded as "%26lt;".
    ReplaceAll(s, "&lt;", "<");
    ReplaceAll(s, "&gt;", ">");
    ReplaceAll(s, "&amp;", "&");
    static const char kReserved[] = "!\"#$&'+:;<=>?@";
    std::string out;
    out.reserve(s.size() * 3);
    for (unsigned char c : s) {
        if (c == ' ') {
            out += '+';
        } else if ((c >= 0x80 && c <= 0xFE) || (c && strchr(kReserved, c))) {
            char hex[4];
            // Writes '%' and two uppercase hex digits; hex holds those three characters and the
            // NUL.
            snprintf(hex, sizeof hex, "%%%2X", c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    return out;
}

// ---- XML and HTML ----------------------------------------------------------

std::string HtmlTextOfString(const std::string &text, bool lineBreaks)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // CR is dropped, so a CRLF pair gives a single line break.
        case '\r': break;
        case '\n': out += lineBreaks ? "<br>" : "&#10;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string HtmlText(const char *text, bool lineBreaks)
{
    // Null and empty input both give an empty string.
    if (!text || !*text)
        return std::string();
    return HtmlTextOfString(text, lineBreaks);
}

// ---- replace and split -----------------------------------------------------

int ReplaceAll(std::string &s, const std::string &find, const std::string &replacement)
{
    if (find.empty())
        return 0;
    int replaced = 0;
    size_t pos = 0;
    while ((pos = s.find(find, pos)) != std::string::npos) {
        s.replace(pos, find.size(), replacement);
        // Searching resumes after the inserted text, so it is never matched again: replacing "a"
        // by "aa" in "a" gives "aa" and ends.
        pos += replacement.size();
        replaced = 1;
    }
    return replaced;
}

void SplitText(std::vector<std::string> &out, const std::string &text, const std::string &separators,
               bool keepEmpty)
{
    out.clear();
    // Empty text yields no items, even with keepEmpty.
    if (text.empty())
        return;
    std::string item;
    for (char c : text) {
        // With separators ",", "a,,b" gives "a", "", "b" when keepEmpty is set, and "a", "b" when
        // it is not.
        if (separators.find(c) != std::string::npos) {
            if (keepEmpty || !item.empty())
                out.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (keepEmpty || !item.empty())
        out.push_back(item);
}

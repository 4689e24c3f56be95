// The string utilities that pass through the wide-character conversions
// (kept apart so that the byte-text utilities link without them).
#include "common/strutil.h"

#include "zxcore/stdstr.h"

int IsEmailList(const char *text)
{
    std::vector<std::string> items;
    SplitText(items, text ? text : "", "\x0E", true);
    if (items.empty())
        return 0;
    for (const std::string &item : items) {
        std::wstring wide = InternalToWide(item);
        std::string latin2 = WideToLatin2(wide);
        // A character that program text lacks would be dropped by the
        // conversion and an invalid item could pass: refuse it.
        if (latin2.size() != wide.size())
            return 0;
        if (!IsEmailAddress(latin2.c_str()))
            return 0;
    }
    return 1;
}

std::string XmlText(const char *text, bool full)
{
    if (!text || !*text)
        return std::string();
    // Copy without the runs from 0x12 to the next 0x13; a two-byte
    // character (0x03 and its second byte) is taken whole.
    std::string copy;
    const unsigned char *t = (const unsigned char *)text;
    bool skipping = false;
    for (size_t i = 0; t[i]; ++i) {
        unsigned char c = t[i];
        if (c == 0x03) {
            if (!t[i + 1])
                break;
            if (!skipping) {
                copy += (char)c;
                copy += (char)t[i + 1];
            }
            ++i;
            continue;
        }
        if (skipping) {
            if (c == 0x13)
                skipping = false;
            continue;
        }
        if (c == 0x12) {
            skipping = true;
            continue;
        }
        copy += (char)c;
    }
    // Escaping on the wide text touches only the text's own characters; the
    // references that the Latin-2 conversion makes stay intact.
    std::wstring wide = InternalToWide(copy);
    std::wstring escaped;
    escaped.reserve(wide.size());
    for (wchar_t w : wide) {
        if (w == L'<')
            escaped += L"&lt;";
        else if (w == L'>')
            escaped += L"&gt;";
        else if (full && w == L'&')
            escaped += L"&amp;";
        else if (full && w == L'"')
            escaped += L"&quot;";
        else if (full && w == L'\'')
            escaped += L"&apos;";
        else
            escaped += w;
    }
    return WideToLatin2Ref(escaped, true);
}

std::string ReferencesToInternal(const char *text)
{
    return WideToInternal(Latin2RefToWide(text ? text : ""));
}

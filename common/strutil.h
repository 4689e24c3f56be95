// String utilities of the base library: e-mail syntax tests, the Hungarian
// letter swap between program text and CWI, URL form text, XML and HTML
// escaping, numeric character references, replace-all, split and the break
// trace.  None of them keeps state.
#ifndef ZX_COMMON_STRUTIL_H
#define ZX_COMMON_STRUTIL_H

#include <cstdint>
#include <string>
#include <vector>

// Reports an internal inconsistency: writes "!break:<file>/<line>: aaaa:bbbb"
// (the codes in four hexadecimal digits) to standard output as it is, without
// code-set conversion and without logging.  The caller then goes on with its
// empty or default result.  Returns the write's result.
int BreakTrace(uint16_t a, uint16_t b, const char *file, unsigned line);

// 1 when text (program text) is a syntactically valid e-mail address.
int IsEmailAddress(const char *text);
// 1 when the internal-code text holds at least one item and every item
// separated by 0x0E is a valid address; an item with a character that
// program text lacks is not valid.
int IsEmailList(const char *text);

// The Hungarian letters swapped in place between program text and CWI.
void Latin2ToCwiInPlace(char *text);
void CwiToLatin2InPlace(char *text);

// URL form text: %XX, "&amp;" and '+' decoded, leading and trailing blanks
// dropped.
std::string UrlFormDecode(const char *text);
// The entities &lt; &gt; &amp; turned back, reserved and high bytes as %XX,
// blanks as '+'.
std::string UrlFormEncode(const char *text);

// Internal-code text (may be nullptr) as program text for XML: runs from
// 0x12 to 0x13 left out, characters outside program text as "&#N;", '<' and
// '>' escaped, and with full also '&', '"' and '\''.
std::string XmlText(const char *text, bool full);
// Program text (may be nullptr) escaped for HTML; CR removed, LF as "<br>"
// (lineBreaks) or "&#10;".
std::string HtmlText(const char *text, bool lineBreaks);
std::string HtmlTextOfString(const std::string &text, bool lineBreaks);

// Program text with numeric character references in the internal code.
std::string ReferencesToInternal(const char *text);

// Replaces every find in s by replacement, searching on behind each
// inserted replacement; 1 when something was replaced.  An empty find gives 0.
int ReplaceAll(std::string &s, const std::string &find, const std::string &replacement);

// Splits text at any byte of separators into out (emptied first).  With
// keepEmpty every separator ends an item, also an empty one.
void SplitText(std::vector<std::string> &out, const std::string &text, const std::string &separators,
               bool keepEmpty);

#endif

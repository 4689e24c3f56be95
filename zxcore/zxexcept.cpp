// Exception classes of the string utilities: message building.
#include "zxcore/zxexcept.h"

#include <cstdio>
#include <cstring>

#include "common/errtab.h"

namespace {

std::string Hex4(uint32_t value)
{
    char buf[8];
    // Only the low 16 bits are shown, as four hex digits; for example, 0x12345 gives "2345".
    snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(value & 0xFFFFu));
    return buf;
}

void AppendPlace(std::string &out, const char *file, int32_t line)
{
    // Without a file name the message gets no " thrown at" part, and the line is not shown either.
    if (!file)
        return;
    char num[16];
    snprintf(num, sizeof num, "%d", static_cast<int>(line));
    out += " thrown at ";
    out += file;
    out += ':';
    out += num;
}

} // namespace

void BuildExceptionMessage(zandrix_exception &e, const char *extra)
{
    std::string m;
    // Three codes have fixed texts, two of them with the subcode in hex; any other code is looked
    // up by its low 16 bits.
    switch (e.code) {
    case 216:
        m = "zandrix_exception [Érvénytelen pakli (0x" + Hex4(e.subcode) + ")]";
        break;
    case 217:
        m = "zandrix_exception [Nem várt üzenet (0x" + Hex4(e.subcode) + ")]";
        break;
    case 208:
        // For this code a non-zero subcode is itself looked up as an ExecErr code.
        if (e.subcode != 0)
            m = "zandrix_exception [Egyéb hiba: " +
                ExecErrTextWithCode(static_cast<ExecErr>(e.subcode & 0xFFFFu)) + "]";
        else
            m = "zandrix_exception [Egyéb hiba]";
        break;
    default:
        m = "zandrix_exception [" + ExecErrTextWithCode(static_cast<ExecErr>(e.code & 0xFFFFu)) + "]";
        break;
    }
    // A null or empty extra text adds no brackets.
    if (extra && *extra) {
        m += " [";
        m += extra;
        m += ']';
    }
    AppendPlace(m, e.file, e.line);
    // The message is built in a local string and then swapped in, so no copy of the finished text
    // is made.
    e.message.swap(m);
}

zandrix_exception::zandrix_exception(uint32_t code_, uint32_t subcode_, const char *file_,
                                     int32_t line_, const char *extra)
    : file(file_), line(line_), code(code_), subcode(subcode_)
{
    BuildExceptionMessage(*this, extra);
}

zandrix_exception::~zandrix_exception() = default;

const char *zandrix_exception::what() const noexcept
{
    return message.c_str();
}

runtime_exception::runtime_exception(int errnum, const char *file_, int32_t line_,
                                     unsigned char flag_)
    : zandrix_exception(static_cast<uint32_t>(errnum), 0, file_, line_, nullptr), flag(flag_)
{
    char work[128];
    // Zeroed, so the buffer holds a terminated text even where strerror_r leaves it untouched.
    memset(work, 0, sizeof work);
    // GNU strerror_r: use the returned pointer, which need not be the buffer.
    const char *text = strerror_r(errnum, work, sizeof work);
    systemText = text ? text : "";

    whatText = "runtime_exception [" + systemText + "]";
    // The file and line come from the base members, which the base constructor has already set.
    AppendPlace(whatText, file, line);
}

runtime_exception::~runtime_exception() = default;

const char *runtime_exception::what() const noexcept
{
    return whatText.c_str();
}

/*
 * Assembles ISO 2709 records: fields are kept in call order as tag and body, and bytes() lays out
 * the directory and the data, then patches the record length and base address into the leader.
 * IsoBookOfSize builds the record once with no notes to measure its fixed overhead, then rebuilds
 * it with notes that pad it.
 */
#include "iso2709.h"

#include <cstdio>

IsoRecord::IsoRecord(const std::string &l) : leader(l)
{
    // Pads a short leader to 24 bytes with spaces so the replaces at 0-4 and 12-16 stay in range;
    // a longer leader is cut to 24.
    leader.resize(24, ' ');
}

IsoRecord &IsoRecord::control(const std::string &tag, const std::string &data)
{
    fields_.emplace_back(tag, data);
    return *this;
}

std::string IsoSubfields(std::initializer_list<std::pair<char, std::string>> subfields)
{
    std::string s;
    for (const auto &sf : subfields) {
        s += kIsoSubfield;
        s += sf.first;
        s += sf.second;
    }
    return s;
}

IsoRecord &IsoRecord::field(const std::string &tag, const std::string &indicators,
                            std::initializer_list<std::pair<char, std::string>> subfields)
{
    fields_.emplace_back(tag, indicators + IsoSubfields(subfields));
    return *this;
}

IsoRecord &IsoRecord::raw(const std::string &tag, const std::string &body)
{
    fields_.emplace_back(tag, body);
    return *this;
}

std::string IsoRecord::bytes() const
{
    std::string dir, data;
    char buf[16];
    for (const auto &f : fields_) {
        std::string body = f.second + kIsoFieldEnd;
        // Each directory entry is the 3-byte tag, a 4-digit length that counts the field
        // terminator, and a 5-digit start within the data; values wrap at their width, so a
        // 10004-byte body is written as 0004.
        std::snprintf(buf, sizeof buf, "%04u%05u", static_cast<unsigned>(body.size() % 10000),
                      static_cast<unsigned>(data.size() % 100000));
        dir += f.first.substr(0, 3) + buf;
        data += body;
    }
    dir += kIsoFieldEnd;
    std::string l = leader;
    // The base address is where the data starts: the 24-byte leader plus the directory with its
    // terminator; the total adds the data and the record terminator.
    size_t base = 24 + dir.size();
    size_t total = base + data.size() + 1;
    std::snprintf(buf, sizeof buf, "%05u", static_cast<unsigned>(total % 100000));
    l.replace(0, 5, buf);
    std::snprintf(buf, sizeof buf, "%05u", static_cast<unsigned>(base % 100000));
    l.replace(12, 5, buf);
    return l + dir + data + kIsoRecordEnd;
}

std::string IsoBookOfSize(size_t size, const std::string &id)
{
    auto build = [&id](size_t notes, size_t text) {
        IsoRecord r;
        r.control("001", id).field("245", "10", {{'a', "Hosszú rekord " + id}});
        for (size_t i = 0; i < notes; i++) {
            const size_t n = text / notes + (i < text % notes ? 1 : 0);
            r.field("500", "  ", {{'a', std::string(n, static_cast<char>('a' + i % 26))}});
        }
        return r.bytes();
    };
    // Each note adds its text and 17 bytes: the directory entry (12), the
    // indicators (2), the subfield mark and code (2), the field end (1).
    const size_t empty = build(0, 0).size();
    const size_t rest = size > empty ? size - empty : 0;
    // One note more than the whole 4017-byte units, so no note exceeds 4000 letters; e.g. rest
    // 5000 gives 2 notes and text 4966, split 2483 and 2483.
    const size_t notes = rest / (4000 + 17) + 1;
    const size_t text = rest > notes * 17 ? rest - notes * 17 : 0;
    return build(notes, text);
}

// Builds ISO 2709 records byte by byte for test fixtures: leader, directory,
// fields with indicators and subfields, field and record terminators.  The
// record length (leader 0-4) and base address (12-16) are filled in; any
// leader byte can be overridden afterwards to build broken records.
#ifndef ZX_TESTS_ISO2709_H
#define ZX_TESTS_ISO2709_H

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

constexpr char kIsoSubfield = '\x1F';
constexpr char kIsoFieldEnd = '\x1E';
constexpr char kIsoRecordEnd = '\x1D';

class IsoRecord {
public:
    // leader: 24 bytes; positions 0-4 and 12-16 are replaced when built.
    explicit IsoRecord(const std::string &leader = "00000nam  2200000   4500");

    // Control field (tag below 010): data as is.
    IsoRecord &control(const std::string &tag, const std::string &data);
    // Data field: two indicators and subfields (code, text).
    IsoRecord &field(const std::string &tag, const std::string &indicators,
                     std::initializer_list<std::pair<char, std::string>> subfields);
    // Any field body (without the field terminator), for broken fields.
    IsoRecord &raw(const std::string &tag, const std::string &body);

    // The whole record: leader, directory, fields, record terminator.
    std::string bytes() const;

    std::string leader;

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// Subfield text "\x1F" code text ... for building raw bodies.
std::string IsoSubfields(std::initializer_list<std::pair<char, std::string>> subfields);

// A book record of exactly `size` bytes (at least 100): 001 `id`, 245 $a
// "Hosszú rekord " and the id, and as many 500 $a notes of at most 4000
// letters as pad it (the first note of a's, the next of b's, and so on).
std::string IsoBookOfSize(size_t size, const std::string &id);

#endif

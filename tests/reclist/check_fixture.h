// Makes a small record current for the checks: the record is written to a
// file, read by the ISO 2709 reader and parsed into the field table; the
// messages that the checks store are read back one by one.
#ifndef ZX_TESTS_RECLIST_CHECK_FIXTURE_H
#define ZX_TESTS_RECLIST_CHECK_FIXTURE_H

#include <string>
#include <vector>

#include "support/iso2709.h"

class CheckFixture {
public:
    CheckFixture();
    ~CheckFixture();
    CheckFixture(const CheckFixture &) = delete;
    CheckFixture &operator=(const CheckFixture &) = delete;

    // Reads and parses the record; messages stored so far are dropped.
    // Returns false when the record could not be read or parsed.
    bool Load(const IsoRecord &record);

    // The messages stored since Load (or the last call), then empties the
    // note buffer.
    std::vector<std::string> TakeMessages();

    // The bytes of the current record, to see that a check left it as it was.
    std::string RecordBytes() const;
};

#endif

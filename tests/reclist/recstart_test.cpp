// The verdict whether a record begins at given bytes, driven place by place
// as the reader drives it: with the bytes at hand growing to what it asks
// for, and with its memory of earlier places.
#include "reclist/recstart.h"
#include "support/iso2709.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Book(const std::string &id, const char *leader = "00000nam  2200000   4500")
{
    return IsoRecord(leader).control("001", id).field("245", "10", {{'a', "Cim " + id}}).bytes();
}

// Directory-like digits: a period of `cells` cells of 12 bytes, the last
// starting with a field terminator and each other with the base address
// of the place 12 bytes in front of it, which points there.
std::string DirectoryDigits(int cells, int periods)
{
    std::string period(12 * static_cast<size_t>(cells), '0');
    for (int c = 0; c + 1 < cells; c++) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%05d", 12 * (cells - c) + 1);
        period.replace(12 * static_cast<size_t>(c), 5, buf);
    }
    period[12 * static_cast<size_t>(cells - 1)] = '\x1E';
    std::string b;
    for (int i = 0; i < periods; i++)
        b += period;
    return b;
}

// The verdict at `at` as the reader asks it: first on the 24 bytes of a
// leader, then on as many as it says it needs (all there are, at most).
int Asked(RecordStart &v, const std::string &bytes, size_t at)
{
    long n = 24;
    for (;;) {
        const long left = static_cast<long>(bytes.size() - at);
        if (n > left)
            n = left;
        long need = 0;
        const int verdict = v.Verdict(bytes.data() + at, n, static_cast<long long>(at), &need);
        if (verdict >= 0)
            return verdict;
        EXPECT_GT(need, n);
        EXPECT_LE(need, 99999);
        if (n == left)
            return 0; // the input ends inside what it needs
        n = need;
    }
}

struct Input {
    const char *name;
    std::string bytes;
    std::vector<size_t> records; // where records begin
};

std::vector<Input> Inputs()
{
    const std::string a = Book("A"), b = Book("B", "00000n0   0000000   450 ");
    std::string quoting = IsoRecord("00000n0   0000000   4500").control("001", "Q").field("500", "  ", {{'a', a}}).bytes();
    std::string padded = Book("P");
    padded.replace(12, 3, "   ");
    return {
        {"RecordsAndStrayBytes", a + "xyz 7 190\r\n" + b + std::string(30, ' ') + padded,
         {0, a.size() + 11, a.size() + 11 + b.size() + 30}},
        // The quoted record verifies on its own: the reader never looks
        // there, as the record that quotes it begins first.
        {"QuotedRecord", "12" + quoting, {2, 2 + quoting.size() - 1 - a.size() - 1}},
        {"DirectoryDigits", DirectoryDigits(40, 4), {}},
    };
}

// At every place, the verdict with the memory of the places in front and
// the bytes it asks for is that of a fresh verdict on all the bytes; and
// records begin exactly where they were put.
TEST(RecordStart, VerdictAtEveryPlaceDependsOnTheBytesAlone)
{
    for (const Input &in : Inputs()) {
        SCOPED_TRACE(in.name);
        RecordStart remembering;
        remembering.Reset();
        std::vector<size_t> found;
        for (size_t at = 0; at < in.bytes.size(); at++) {
            RecordStart fresh;
            fresh.Reset();
            long need = 0;
            int all = fresh.Verdict(in.bytes.data() + at, static_cast<long>(in.bytes.size() - at),
                                    static_cast<long long>(at), &need);
            if (all < 0)
                all = 0;
            const int asked = Asked(remembering, in.bytes, at);
            ASSERT_EQ(asked, all) << "at " << at;
            if (asked > 0)
                found.push_back(at);
        }
        EXPECT_EQ(found, in.records);
    }
}

} // namespace

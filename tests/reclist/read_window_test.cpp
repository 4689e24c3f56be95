// A damaged record gets the same verdict wherever the read window cuts the
// file: each kind of damage in the table is placed behind sound records so
// that a window boundary falls at many places in it (the end of the first
// window, and the end of a buffer grown for a record as long as the
// window), and it is read as it is read standing alone, counting from its
// own record number, by the reader and by the program in every output form,
// read as a file and through a pipe.
#include "reader_support.h"
#include "support/iso2709.h"
#include "support/process.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

struct DamageKind {
    const char *name;
    std::string bytes;         // the damaged record and what follows it
    std::vector<size_t> marks; // cuts at which the program is run
};

std::string Lost(std::string record)
{
    record.back() = 'x';
    return record;
}

std::string Declaring(std::string record, const char *length)
{
    record.replace(0, 5, length);
    return record;
}

std::string Repeat(const std::string &s, size_t n)
{
    std::string r;
    for (size_t i = 0; i < n; i++)
        r += s;
    return r;
}

std::vector<DamageKind> MakeDamageKinds()
{
    const std::string s = IsoBookOfSize(300, "3");
    const std::string t = IsoBookOfSize(320, "4");
    std::vector<DamageKind> v;
    // A terminator behind the declared length: repaired to 3000.
    v.push_back({"TerminatorBehindDeclaredLength", Declaring(IsoBookOfSize(3000, "2"), "02000") + s + t,
                 {2001, 2500, 2999}});
    // A terminator before the declared end: repaired to 2000.
    v.push_back({"ShortRecord", Declaring(IsoBookOfSize(2000, "2"), "03000") + s + t, {1000, 2000, 2500}});
    // A record that lost its terminator takes the shorter record behind it
    // along: repaired to 1600.
    v.push_back({"LostTerminatorTakesTheNextAlong", Lost(IsoBookOfSize(1200, "2")) + IsoBookOfSize(400, "3") + t,
                 {1201, 1400, 1599}});
    // A longer record behind it is not found within twice the length: the
    // two cannot be read, and the reading goes on behind them.
    v.push_back({"LostTerminatorBeforeALongerRecord", Lost(IsoBookOfSize(400, "2")) + IsoBookOfSize(1200, "3") + t,
                 {401, 799, 1599}});
    v.push_back({"CrLfBehindTheRecord", IsoBookOfSize(1000, "2") + "\r\n" + s, {1000, 1001}});
    v.push_back({"LineBreaksBehindTheRecord", IsoBookOfSize(1000, "2") + Repeat("\r\n", 3000) + s + t,
                 {1000, 4000, 7000}});
    // A run longer than the window.
    v.push_back({"LongRunOfLineBreaks", IsoBookOfSize(1000, "2") + Repeat("\r\n", 65000) + s + t, {1000}});
    v.push_back({"NoLength", Declaring(IsoBookOfSize(500, "2"), "00a12") + s + t, {3, 100, 500}});
    v.push_back({"LengthBelowTheLeader", Declaring(IsoBookOfSize(500, "2"), "00010") + s + t, {3, 100, 500}});
    // Stray bytes between records.
    v.push_back({"StrayLetters", "abc" + s + t, {1, 3, 20}});
    v.push_back({"StrayNuls", std::string(7, '\0') + s + t, {2, 7, 20}});
    v.push_back({"StrayBlanks", std::string(40, ' ') + s + t, {5, 40, 50}});
    v.push_back({"StrayFieldTerminator", "\x1E" + s + t, {1, 10}});
    // Stray bytes in front of records of other kinds, stray digits, and
    // leader-like text in a field: the reader resumes where a record
    // begins.
    const std::string udc = IsoRecord("00000n0   0000000   4500").control("001", "u1").raw("500", std::string(400, 'u')).bytes();
    v.push_back({"StrayBlanksBeforeAUdcTableRecord", std::string(40, ' ') + udc + t, {5, 40, 60, 300}});
    v.push_back({"StrayDigitBeforeARecord", "7" + s + t, {1, 2, 13, 200}});
    // Behind these digits the declared length is too short to reach the
    // record's terminator.
    v.push_back({"StrayDigitsBeforeALongRecord", "190" + IsoBookOfSize(50000, "2") + t, {3, 20000, 38010}});
    const std::string text = "00123nam  2200049   4500001000600000";
    const std::string blank =
        IsoRecord("00000nam  2200000       ").control("001", "b1").field("500", "  ", {{'a', text}}).bytes();
    v.push_back({"LeaderTextBehindStrayBytes", "xyz" + blank + t, {3, 40, 60, 80}});
    std::string damaged = IsoRecord().control("001", "d1").field("500", "  ", {{'a', text}}).bytes();
    damaged.replace(0, 5, "0a123");
    v.push_back({"LeaderTextInADamagedRecord", damaged + s + t, {3, 40, 60, 80}});
    // A record repaired to fill the whole read buffer, with line breaks
    // behind it.
    v.push_back({"LineBreaksBehindARecordFillingTheBuffer",
                 Declaring(IsoBookOfSize(kIsoBufferSize, "2"), "60000") + Repeat("\r\n", 100) + s + t, {1000}});
    // Cuts at the end of the file, where the end may fall on the end of a
    // read.
    v.push_back({"CutAtTheEnd", IsoBookOfSize(2000, "2").substr(0, 1500), {1000, 1500}});
    v.push_back({"LongRecordCutAtTheEnd", IsoBookOfSize(70000, "2").substr(0, 40000), {20000, 40000}});
    v.push_back({"NoTerminatorAtTheEnd", s + Lost(IsoBookOfSize(1000, "2")), {1300}});
    return v;
}

// Built once: the test names are taken from it case by case.
const std::vector<DamageKind> &DamageKinds()
{
    static const std::vector<DamageKind> all = MakeDamageKinds();
    return all;
}

// The window and the buffer it grows to; a prefix record is at least 100
// bytes long.
constexpr size_t kWindow = kIsoWindow;
constexpr size_t kLongestCut = kWindow - 100;

// Sound records in front of the damaged record, so that the window
// boundary falls `cut` bytes into it: behind a record that the first
// window holds (a first window boundary), or behind a record as long as
// the window, which grows the buffer to twice the window (the end of the
// buffer).
std::vector<std::string> Prefix(int boundary, size_t cut)
{
    if (boundary == 0)
        return {IsoBookOfSize(kWindow - cut, "1")};
    return {IsoBookOfSize(kWindow, "0"), IsoBookOfSize(kWindow - cut, "1")};
}

std::string Joined(const std::vector<std::string> &records)
{
    std::string r;
    for (const std::string &s : records)
        r += s;
    return r;
}

// Cuts at every place that matters in the bytes: the first bytes (the
// length field, the leader), the marks, every record terminator and both
// ends of every run of line breaks, each with its neighbours, and the end.
std::vector<size_t> Cuts(const DamageKind &k)
{
    std::set<size_t> c;
    auto near = [&c](size_t p) {
        for (size_t q = p > 0 ? p - 1 : 0; q <= p + 1; q++)
            c.insert(q);
    };
    for (size_t p = 0; p <= 6; p++)
        c.insert(p);
    near(24);
    for (size_t m : k.marks)
        near(m);
    const std::string &b = k.bytes;
    for (size_t p = 0; p < b.size(); p++) {
        const bool lineBreak = b[p] == '\r' || b[p] == '\n';
        const bool before = p > 0 && (b[p - 1] == '\r' || b[p - 1] == '\n');
        if (b[p] == kIsoRecordEnd || (lineBreak && !before))
            near(p + 1);
        if (!lineBreak && before)
            near(p);
    }
    near(b.size());
    std::vector<size_t> v;
    for (size_t p : c)
        if (p <= kLongestCut)
            v.push_back(p);
    return v;
}

// What one call of the reader gives.
struct Step {
    int code;
    std::string record;
    std::vector<int> notes;
    bool operator==(const Step &o) const { return code == o.code && record == o.record && notes == o.notes; }
};

std::string Describe(const std::vector<Step> &steps)
{
    std::string s;
    for (const Step &st : steps) {
        s += "[" + std::to_string(st.code) + ", " + std::to_string(st.record.size()) + " bytes, " +
             std::to_string(st.notes.size()) + " notes:";
        for (size_t i = 0; i < st.notes.size() && i < 8; i++)
            s += " " + std::to_string(st.notes[i]);
        s += "] ";
    }
    return s;
}

class ReadWindowKinds : public ReaderTest, public ::testing::WithParamInterface<size_t> {
protected:
    // Reads the file from its start: `skip` calls first (their steps are
    // returned in *skipped), then up to the end or a failure.
    std::vector<Step> ReadFile(const std::string &bytes, size_t skip, std::vector<Step> *skipped)
    {
        if (in_)
            std::fclose(in_);
        in_ = nullptr;
        ResetIsoReader();
        Open(bytes);
        std::vector<Step> steps;
        for (int call = 0; call < 100; call++) {
            EmptyNoteBuffer();
            Step st{Read(), "", {}};
            if (st.code == 0)
                st.record = Current();
            st.notes = StoredNumbers();
            if (static_cast<size_t>(call) < skip)
                skipped->push_back(st);
            else
                steps.push_back(st);
            if (st.code != 0 && st.code != kIsoUnreadable)
                break;
        }
        return steps;
    }
};

TEST_P(ReadWindowKinds, SameStepsAsAloneAtEveryCut)
{
    const DamageKind k = DamageKinds()[GetParam()];
    std::vector<Step> none;
    const std::vector<Step> alone = ReadFile(k.bytes, 0, &none);
    for (int boundary = 0; boundary < 2; boundary++) {
        for (size_t cut : Cuts(k)) {
            SCOPED_TRACE("boundary " + std::to_string(boundary) + ", cut " + std::to_string(cut));
            const std::vector<std::string> prefix = Prefix(boundary, cut);
            std::vector<Step> front;
            const std::vector<Step> steps = ReadFile(Joined(prefix) + k.bytes, prefix.size(), &front);
            ASSERT_EQ(front.size(), prefix.size());
            for (size_t i = 0; i < prefix.size(); i++) {
                EXPECT_EQ(front[i].code, 0);
                EXPECT_EQ(front[i].record, prefix[i]);
                EXPECT_TRUE(front[i].notes.empty() || front[i].notes == std::vector<int>{194});
            }
            ASSERT_TRUE(steps == alone) << "alone: " << Describe(alone) << "\n  here: " << Describe(steps);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReadWindowKinds, ::testing::Range<size_t>(0, DamageKinds().size()),
                         [](const ::testing::TestParamInfo<size_t> &i) {
                             return std::string(DamageKinds()[i.param].name);
                         });

// Line breaks at the start of the file, as many as fill the first window
// and more: the records behind them are read, and the line breaks are the
// first record's.
TEST_F(ReaderTest, LineBreaksFillingTheFirstWindow)
{
    const std::string s = IsoBookOfSize(300, "3");
    const std::string t = IsoBookOfSize(320, "4");
    for (size_t n : {size_t{10}, kWindow - 5, kWindow - 4, kWindow - 1, kWindow, kWindow + 3, 3 * kWindow}) {
        SCOPED_TRACE(n);
        if (in_)
            std::fclose(in_);
        in_ = nullptr;
        ResetIsoReader();
        Open(std::string(n, '\n') + s + t);
        EmptyNoteBuffer();
        ASSERT_EQ(Read(), 0);
        EXPECT_EQ(Current(), s);
        const std::vector<int> notes = StoredNumbers();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes.front(), 188);
        ASSERT_EQ(Read(), 0);
        EXPECT_EQ(Current(), t);
        EXPECT_EQ(Read(), 341);
    }
}

// The program's runs.

const std::vector<std::vector<std::string>> kForms = {{}, {"--varnel"}, {"--cimkes"}, {"--html"}};

// Every "N. rekord" and "N rekord beolvasva" with N grown by `by`.
std::string Renumbered(const std::string &text, int by)
{
    std::string out;
    size_t from = 0;
    for (size_t p; (p = text.find(" rekord", from)) != std::string::npos; from = p) {
        size_t end = p;
        if (end > from && text[end - 1] == '.')
            end--;
        size_t start = end;
        while (start > from && std::isdigit(static_cast<unsigned char>(text[start - 1])))
            start--;
        out += text.substr(from, start - from);
        if (start < end)
            out += std::to_string(std::stol(text.substr(start, end - start)) + by);
        out += text.substr(end, p + 7 - end);
        p += 7;
    }
    return out + text.substr(from);
}

std::string Replaced(std::string text, const std::string &what, const std::string &by)
{
    for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += by.size())
        text.replace(p, what.size(), by);
    return text;
}

// The run's standard output and standard error, the input's name as "IN".
// A pipe is standard input.
std::string RunOn(const std::string &path, const std::string &bytes, bool pipe, const std::vector<std::string> &options)
{
    ProcessOptions o = Latin2Terminal();
    std::vector<std::string> argv{RECLIST_BIN, pipe ? "/dev/stdin" : path};
    if (pipe)
        o.input = bytes;
    argv.insert(argv.end(), options.begin(), options.end());
    ProcessResult r = RunProcess(argv, o);
    EXPECT_FALSE(HasSanitizerReport(r)) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    return Replaced(r.out, pipe ? "/dev/stdin" : path, "IN") + "\n==== stderr ====\n" + r.err;
}

class ReadWindowRun : public ::testing::TestWithParam<size_t> {};

TEST_P(ReadWindowRun, SameOutputAsAloneInEveryForm)
{
    const DamageKind k = DamageKinds()[GetParam()];
    TempDir d;
    const std::string alonePath = d.write("alone.iso", k.bytes);
    std::vector<std::string> expected;
    for (const std::vector<std::string> &form : kForms)
        expected.push_back(RunOn(alonePath, k.bytes, false, form));
    for (int boundary = 0; boundary < 2; boundary++) {
        for (size_t cut : k.marks) {
            if (boundary == 1 && cut != k.marks.front())
                continue;
            const std::vector<std::string> prefix = Prefix(boundary, cut);
            const std::string bytes = Joined(prefix) + k.bytes;
            const std::string path = d.write("mixed.iso", bytes);
            const int by = static_cast<int>(prefix.size());
            for (size_t f = 0; f < kForms.size(); f++) {
                // The records in front are read and not listed.
                std::vector<std::string> options = kForms[f];
                options.push_back("--" + std::to_string(by + 1));
                for (bool pipe : {false, true}) {
                    SCOPED_TRACE("boundary " + std::to_string(boundary) + ", cut " + std::to_string(cut) + ", form " +
                                 std::to_string(f) + (pipe ? ", pipe" : ", file"));
                    const std::string want = Renumbered(expected[f], by);
                    const std::string got = RunOn(path, bytes, pipe, options);
                    if (got != want) {
                        size_t i = 0;
                        while (i < got.size() && i < want.size() && got[i] == want[i])
                            i++;
                        const size_t from = i > 200 ? i - 200 : 0;
                        ADD_FAILURE() << "alone:\n" << want.substr(from, 600) << "\nhere:\n" << got.substr(from, 600);
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReadWindowRun, ::testing::Range<size_t>(0, DamageKinds().size()),
                         [](const ::testing::TestParamInfo<size_t> &i) {
                             return std::string(DamageKinds()[i.param].name);
                         });

} // namespace

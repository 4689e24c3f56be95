// Each damage of a record file, and each refusal of the engine, gives its
// own code and marks the file with its own error flag: the flags decide
// whether a file needs repair, so every row checks both.
#include "recfile_fixture.h"

#include "common/lebytes.h"
#include "db/recshared.h"
#include "zxcore/zxfile.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

// Five records of type 48; records 2 and 4 (40 bytes each) are deleted, so
// that one hole list holds two holes: hole4 at its head, linked to hole2.
struct Fixture {
    // The closed file's full contents once Build has run; each case gets a changed copy of it, and
    // this string itself stays as built.
    std::string bytes;
    // Ids of the three live records, each holding 20 bytes.
    RecordId r1, r3, r5;
    uint32_t block1 = 0; // block of record 1 (20 bytes)
    // File positions of the holes that deleting records 2 and 4 left; hole4 comes from the hole
    // table, and hole2 from hole4's link at offset 10.
    uint32_t hole2 = 0, hole4 = 0;
    // Read from offset 758; Build checks that the file is exactly three bytes longer than this.
    uint32_t usedEnd = 0;
};

// Takes the file by value, so each case changes its own copy; the caller keeps at + 4 within f.
std::string Put32(std::string f, size_t at, uint32_t v)
{
    StoreLe32(&f[at], v);
    return f;
}
std::string Put16(std::string f, size_t at, uint16_t v)
{
    StoreLe16(&f[at], v);
    return f;
}
std::string Put8(std::string f, size_t at, uint8_t v)
{
    f[at] = static_cast<char>(v);
    return f;
}

// Changes bytes of a file in place, without cutting it (a read-only handle
// on it sees them at once).
bool Patch(const std::string &path, size_t at, const std::string &bytes)
{
    // No O_TRUNC, so the file keeps its length and every byte outside the patch.
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return false;
    // A short write counts as a failure, like an open that fails.
    const bool ok = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) ==
                    static_cast<ssize_t>(bytes.size());
    close(fd);
    return ok;
}

// Runs an operation with every write failing from its k-th write on.
ExecErr WithWritesFailing(uint32_t k, uint32_t errorNumber, const std::function<ExecErr()> &op)
{
    FileSetWriteFailure(k, errorNumber);
    const ExecErr e = op();
    // Resetting to 0, 0 before returning lets the close in Run, and the cases after this one,
    // write normally.
    FileSetWriteFailure(0, 0);
    return e;
}

// One row of the table: the bytes to open, the open's mode and expected code, an optional action
// with its expected code, and the flag the case must set.
struct Case {
    const char *what;
    std::function<std::string(const Fixture &)> bytes; // the file as opened
    // The case names use 0 for a read-only open and 2 for an open for writing.
    uint32_t access;                                    // RecordAccessMode of the open
    // When this is not 0, the open must fail with it, and action, code and flag are never looked
    // at.
    ExecErr openCode;
    // Done on the opened file; none: the open itself is the case.
    std::function<ExecErr(uint8_t file, const Fixture &fx, const std::string &path)> action;
    // The expected result of action; it is ignored when action is empty.
    ExecErr code;
    uint8_t flag; // error flag that the case sets; 0: none changes
};

class RecordFileCodes : public RecordFileTest {
protected:
    // Asserts here only leave Build, so the test checks HasFatalFailure after calling it.
    void Build()
    {
        Create();
        RecordId r2, r4;
        ASSERT_EQ(AddString(file_, 48, std::string(20, 'a'), &fx_.r1), 0);
        ASSERT_EQ(AddString(file_, 48, std::string(40, 'b'), &r2), 0);
        ASSERT_EQ(AddString(file_, 48, std::string(20, 'c'), &fx_.r3), 0);
        ASSERT_EQ(AddString(file_, 48, std::string(40, 'd'), &r4), 0);
        ASSERT_EQ(AddString(file_, 48, std::string(20, 'e'), &fx_.r5), 0);
        ASSERT_EQ(DeleteRecord(file_, &r2, 0), 0);
        ASSERT_EQ(DeleteRecord(file_, &r4, 0), 0);
        Close();
        fx_.bytes = FileBytes();
        // XREF entries are 9 bytes each and start at 770, with the block position at offset 5; for
        // record 1 the entry is at 779 and the position at 784.
        fx_.block1 = Le32At(fx_.bytes, 770 + 9 * 1 + 5);
        // The head of the hole list for 40-byte holes: 4-byte heads from offset 262, indexed by
        // HoleSizeClass.
        fx_.hole4 = Le32At(fx_.bytes, 262 + 4 * HoleSizeClass(40, 1));
        fx_.hole2 = Le32At(fx_.bytes, fx_.hole4 + 10);
        fx_.usedEnd = Le32At(fx_.bytes, 758);
        ASSERT_NE(fx_.block1, 0u);
        ASSERT_NE(fx_.hole4, 0u);
        ASSERT_NE(fx_.hole2, 0u);
        // hole2's previous link (offset 6) must name hole4, so the two links agree before any case
        // breaks one of them.
        ASSERT_EQ(Le32At(fx_.bytes, fx_.hole2 + 6), fx_.hole4);
        ASSERT_EQ(fx_.bytes.size(), fx_.usedEnd + 3u);
    }

    void Run(const Case &c)
    {
        SCOPED_TRACE(c.what);
        // Each case writes its bytes again, so damage from one row never reaches the next.
        ASSERT_TRUE(WriteFileBytes(path_, c.bytes(fx_)));
        RecordAccessMode = c.access;
        uint8_t n = 255;
        const ExecErr opened = OpenRecordFile(path_.c_str(), &n);
        ASSERT_EQ(opened, c.openCode);
        // A failed open must leave no slot in use; nothing else is checked for it.
        if (opened != 0) {
            EXPECT_EQ(RecordFileTable.usedCount, 0u) << "a failed open leaves no file open";
            return;
        }
        // The flags right after a good open; the open-only cases need the flag set here.
        const uint8_t before = RecordFileTable.slots[n]->errorFlags;
        if (!c.action) {
            EXPECT_EQ(before & c.flag, c.flag);
        } else {
            EXPECT_EQ(c.action(n, fx_, path_), c.code);
            const uint8_t after = RecordFileTable.slots[n]->errorFlags;
            // A case with a flag needs that bit to go from clear to set; a case with 0 needs the
            // flags not to change at all.
            if (c.flag != 0) {
                EXPECT_EQ(before & c.flag, 0) << "set before the case";
                EXPECT_EQ(after & c.flag, c.flag);
            } else {
                EXPECT_EQ(after, before);
            }
        }
        const uint8_t flags = RecordFileTable.slots[n]->errorFlags;
        // The close reports 64 when any bit of 0x5C (0x04, 0x08, 0x10, 0x40) is set; a case that
        // sets only 0x02 therefore closes with 0, and one that sets 0x04 closes with 64.
        EXPECT_EQ(CloseRecordFile(n), (flags & 0x5C) ? 64 : 0);
        EXPECT_EQ(RecordFileTable.usedCount, 0u);
    }

    // Filled once by Build and read by every case.
    Fixture fx_;
};

// Only the code matters; the data that was read is thrown away.
ExecErr ReadOne(uint8_t file, RecordId id)
{
    std::string data;
    return ReadString(file, id, &data);
}

// A control block that only fills a slot of the table.
RecordFileControl Placeholder;

TEST_F(RecordFileCodes, EachDamageAndRefusalGivesItsCodeAndFlag)
{
    Build();
    if (HasFatalFailure())
        return;
    // For cases whose damage is done after the open, or that need no damage at all.
    const auto same = [](const Fixture &f) { return f.bytes; };
    const uint32_t b1 = fx_.block1;
    // The XREF entry of record 1; its length field is at offset 3 and its position at offset 5.
    const size_t entry1 = 770 + 9 * 1;
    const Case cases[] = {
        // Tables read when the file is opened or reloaded.
        {"hole-table header, open", [](const Fixture &f) { return Put8(f.bytes, 259, 0x80); }, 0, 36, nullptr, 0, 0},
        {"hole-table header, reload", same, 0, 0,
         [](uint8_t n, const Fixture &, const std::string &p) {
             // The open reads the file clean, and the patch on disk is seen only by the reload; a
             // failed patch returns 1, which matches no expected code.
             return Patch(p, 259, "\x80") ? ReloadRecordFile(n) : 1;
         },
         36, 0x02},
        {"control header, open", [](const Fixture &f) { return Put8(f.bytes, 745, 0x83); }, 2, 42, nullptr, 0, 0},
        {"control header, reload", same, 0, 0,
         [](uint8_t n, const Fixture &, const std::string &p) {
             // Same as the hole-table row, but a damaged control header on reload gives 42 and
             // sets no flag.
             return Patch(p, 745, "\x83") ? ReloadRecordFile(n) : 1;
         },
         42, 0},
        {"file shorter than its used area, read-only",
         [](const Fixture &f) { return f.bytes.substr(0, f.bytes.size() - 10); }, 0, 0, nullptr, 0, 0x08},
        {"file shorter than its used area, for writing",
         [](const Fixture &f) { return f.bytes.substr(0, f.bytes.size() - 10); }, 2, 64, nullptr, 0, 0},
        // Record blocks and their entries.
        {"block type", [b1](const Fixture &f) { return Put8(f.bytes, b1 + 3, 0x80); }, 2, 0,
         [](uint8_t n, const Fixture &f, const std::string &) { return ReadOne(n, f.r1); }, 38, 0x04},
        {"block identity", [b1](const Fixture &f) { return Put32(f.bytes, b1 + 6, 0x30000009); }, 2, 0,
         [](uint8_t n, const Fixture &f, const std::string &) { return ReadOne(n, f.r1); }, 40, 0x04},
        {"block past the used area", [b1](const Fixture &f) { return Put16(f.bytes, b1 + 4, 65535); }, 2, 0,
         [](uint8_t n, const Fixture &f, const std::string &) { return ReadOne(n, f.r1); }, 62, 0x04},
        {"block data longer than its payload",
         [b1](const Fixture &f) { return Put16(f.bytes, b1 + 12, static_cast<uint16_t>(Le16At(f.bytes, b1 + 4) + 1)); },
         2, 0, [](uint8_t n, const Fixture &f, const std::string &) { return ReadOne(n, f.r1); }, 60, 0x04},
        {"entry length differs from the block's", [entry1](const Fixture &f) { return Put16(f.bytes, entry1 + 3, 21); },
         2, 0, [](uint8_t n, const Fixture &f, const std::string &) { return ReadOne(n, f.r1); }, 48, 0x02},
        {"entry beyond the end of a cut file", [](const Fixture &f) { return f.bytes.substr(0, 1000); }, 0, 0,
         [](uint8_t n, const Fixture &, const std::string &) { return ReadOne(n, MakeId(50, 48, 0xFFFF)); }, 45,
         0x10},
        // Hole lists: a link that does not point back.
        {"next hole does not point back", [](const Fixture &f) { return Put32(f.bytes, f.hole2 + 6, 0); }, 2, 0,
         [](uint8_t n, const Fixture &f, const std::string &) {
             BlockView v;
             // ReadHole and UnlinkHole take no file number, so the file is selected first.
             ExecErr e = SelectRecordFile(n);
             if (e == 0)
                 e = ReadHole(f.hole4, &v);
             // hole2's previous link was zeroed, so unlinking hole4 finds that its next hole does
             // not point back, and gives 37.
             return e != 0 ? e : UnlinkHole(f.hole4, &v, -1);
         },
         37, 0x02},
        {"previous hole does not point back", [](const Fixture &f) { return Put32(f.bytes, f.hole4 + 10, 0); }, 2, 0,
         [](uint8_t n, const Fixture &f, const std::string &) {
             BlockView v;
             ExecErr e = SelectRecordFile(n);
             if (e == 0)
                 e = ReadHole(f.hole2, &v);
             // hole4's next link was zeroed, so unlinking hole2 finds that its previous hole does
             // not point back.
             return e != 0 ? e : UnlinkHole(f.hole2, &v, -1);
         },
         37, 0x02},
        {"first free entry names a live record: the table grows", [](const Fixture &f) { return Put32(f.bytes, 754, 1); },
         2, 0,
         [](uint8_t n, const Fixture &, const std::string &) {
             RecordId id;
             // With the first free entry naming record 1, the add must still succeed (0), while
             // the file is marked 0x02.
             return AddString(n, 48, "new", &id);
         },
         0, 0x02},
        // Writes that fail.
        {"block write of an add", same, 2, 0,
         [](uint8_t n, const Fixture &, const std::string &) {
             RecordId id;
             // Failing from the first write makes the block write fail; its error number EIO comes
             // back unchanged and sets 0x04.
             return WithWritesFailing(1, EIO, [&] { return AddString(n, 48, std::string(100, 'n'), &id); });
         },
         EIO, 0x04},
        {"entry write of an add", same, 2, 0,
         [](uint8_t n, const Fixture &, const std::string &) {
             RecordId id;
             // The block is written and the second write, the entry's, fails; the code is 46, not
             // EIO, and the flag is 0x10.
             return WithWritesFailing(2, EIO, [&] { return AddString(n, 48, std::string(100, 'n'), &id); });
         },
         46, 0x10},
        {"entry write of a rewrite", same, 2, 0,
         [](uint8_t n, const Fixture &f, const std::string &) {
             RecordId id = f.r1;
             const std::string data(20, 'z');
             // Same length as record 1 (20 bytes), so this is the path where the entry write is
             // the second write.
             return WithWritesFailing(2, EIO, [&] { return RewriteRecord(n, &id, 20, data.data()); });
         },
         46, 0x10},
        {"entry write of a delete", same, 2, 0,
         [](uint8_t n, const Fixture &f, const std::string &) {
             // The first write of a delete is its entry, which gives 44.
             return WithWritesFailing(1, EIO, [&] { return DeleteRecord(n, &f.r3, 0); });
         },
         44, 0x10},
        {"control fields of a flush, no error number", same, 2, 0,
         [](uint8_t n, const Fixture &, const std::string &) {
             RecordId id;
             ExecErr e = AddString(n, 48, std::string(100, 'n'), &id); // appended: no list changes
             // Error number 0 gives 29; after an append nothing in the hole lists changed, so no
             // flag is set.
             return e != 0 ? e : WithWritesFailing(1, 0, [&] { return FlushRecordFile(n); });
         },
         29, 0},
        {"hole table of a flush, no error number", same, 2, 0,
         [](uint8_t n, const Fixture &, const std::string &) {
             RecordId id;
             ExecErr e = AddString(n, 48, "dirty", &id); // split off the head of a hole list
             // A 5-byte add takes part of a hole, which changes the hole table; the failed flush
             // of that table sets 0x02.
             return e != 0 ? e : WithWritesFailing(1, 0, [&] { return FlushRecordFile(n); });
         },
         29, 0x02},
        {"table of open files full", same, 0, 0,
         [](uint8_t, const Fixture &, const std::string &p) {
             std::vector<uint8_t> filled;
             uint8_t k = 0;
             // Slots are filled with Placeholder until the table reaches 255 slots or refuses one
             // more.
             while (RecordFileTable.slotCount < 255 && AddRecordFileSlot(&Placeholder, &k) == 0)
                 filled.push_back(k);
             uint8_t second = 0;
             // A second open of the same path with the table full must give 66.
             const ExecErr e = OpenRecordFile(p.c_str(), &second);
             // The slots are freed before returning, so that Run's close and its usedCount check
             // see only the case's file.
             for (uint8_t slot : filled)
                 RemoveRecordFileSlot(slot);
             // Returns 1 if anything other than that one file is still open after the cleanup.
             return RecordFileTable.usedCount == 1 ? e : 1;
         },
         66, 0},
    };
    // Run's asserts only leave Run, so the loop stops at the first fatal failure.
    for (const Case &c : cases) {
        Run(c);
        if (HasFatalFailure())
            return;
    }
}

// The growth of the XREF on a file of no records whose free list is lost:
// the growth writes the table's trailer, the control fields and then the
// page of new entries.
TEST_F(RecordFileCodes, FailedGrowthOfTheTableIsMarked)
{
    Create();
    Close();
    // On a file with no records, offset 754 set to 0xFFFFFFFF stands for the lost free list of
    // this test.
    const std::string lost = Put32(FileBytes(), 754, 0xFFFFFFFF);
    struct Growth {
        const char *what;
        uint32_t failFrom;
        ExecErr code;
    } cases[] = {
        {"control fields", 2, EIO},
        {"page of entries", 3, 43},
    };
    for (const Growth &g : cases) {
        SCOPED_TRACE(g.what);
        // The bytes are written again for each row, since the failed growth before it may have
        // changed the file.
        ASSERT_TRUE(WriteFileBytes(path_, lost));
        ASSERT_EQ(OpenRecordFile(path_.c_str(), &file_), 0);
        open_ = true;
        ASSERT_EQ(Control()->errorFlags, 0);
        RecordId id;
        // Failing from write 2 hits the control fields and gives EIO; from write 3 it hits the
        // page of entries and gives 43.
        EXPECT_EQ(WithWritesFailing(g.failFrom, EIO, [&] { return AddString(file_, 48, "", &id); }), g.code);
        // Either failure sets 0x40, which lies within 0x5C, so the close below reports 64.
        EXPECT_EQ(Control()->errorFlags & 0x40, 0x40);
        open_ = false;
        EXPECT_EQ(CloseRecordFile(file_), 64);
    }
    // With writes working the same file grows and takes the record.
    ASSERT_TRUE(WriteFileBytes(path_, lost));
    Reopen();
    RecordId id;
    ASSERT_EQ(AddString(file_, 48, "", &id), 0);
    // After the growth, the first record must get number 100.
    EXPECT_EQ(RecordIdNumber(&id), 100u);
    EXPECT_EQ(Control()->errorFlags, 0);
}

} // namespace

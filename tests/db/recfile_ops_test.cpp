// Record operations: identifiers and versions, growth of the XREF, reading
// with a prefix, access, limits and the table of open files.
#include "recfile_fixture.h"

#include "common/lebytes.h"
#include "zxcore/zxfile.h"
#include "support/childrun.h"
#include <cerrno>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using RecordFileOps = RecordFileTest;

std::string Pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed) * 13) & 0xFF);
    return s;
}

TEST_F(RecordFileOps, VersionsOfReusedEntries)
{
    Create();
    RecordId r1, r2, r3;
    ASSERT_EQ(AddString(file_, 48, "one", &r1), 0);
    EXPECT_EQ(RecordIdNumber(&r1), 1u);
    EXPECT_EQ(RecordIdVersion(&r1), 1u);
    // A delete with 0 lets the reused entry take the next version. Entry 1 goes from version 1 to
    // 2, and the old identifier then reads as 50.
    ASSERT_EQ(DeleteRecord(file_, &r1, 0), 0);
    ASSERT_EQ(AddString(file_, 48, "two", &r2), 0);
    EXPECT_EQ(RecordIdNumber(&r2), 1u);
    EXPECT_EQ(RecordIdVersion(&r2), 2u);
    std::string data;
    EXPECT_EQ(ReadString(file_, r1, &data), 50); // stale
    ASSERT_EQ(ReadString(file_, r2, &data), 0);
    EXPECT_EQ(data, "two");
    // Keep-version: the next record on the entry gets the deleted version.
    ASSERT_EQ(DeleteRecord(file_, &r2, 1), 0);
    ASSERT_EQ(AddString(file_, 48, "three", &r3), 0);
    EXPECT_EQ(RecordIdNumber(&r3), 1u);
    EXPECT_EQ(RecordIdVersion(&r3), 2u);
    // Any version reads the current one and reports it.
    RecordId any = MakeId(1, 48, 0xFFFF);
    uint16_t length = 0;
    void *buf = nullptr;
    ASSERT_EQ(ReadRecord(file_, &any, &length, &buf), 0);
    EXPECT_EQ(RecordIdVersion(&any), 2u);
    RecordMemoryHooks.release(buf);
    // Wrong type, beyond the table, deleting with any version.
    EXPECT_EQ(ReadString(file_, MakeId(1, 49, 2), &data), 50);
    EXPECT_EQ(ReadString(file_, MakeId(100, 48, 0xFFFF), &data), 50);
    EXPECT_EQ(ReadString(file_, MakeId(2, 48, 0xFFFF), &data), 50);
    // any now carries version 2, reported by the read, so the delete succeeds. The same identifier
    // with 0xFFFF then finds a free entry and gets 50.
    EXPECT_EQ(DeleteRecord(file_, &any, 0), 0);
    any = MakeId(1, 48, 0xFFFF);
    EXPECT_EQ(DeleteRecord(file_, &any, 0), 50);
}

TEST_F(RecordFileOps, VersionAfter65534ReusesIsZero)
{
    Create();
    RecordId r;
    ASSERT_EQ(AddString(file_, 48, "x", &r), 0);
    ASSERT_EQ(DeleteRecord(file_, &r, 0), 0);
    Close();
    std::string f = FileBytes();
    // Sets entry 1's two version bytes, one past its start at 770 + 9, to 0xFFFE. The next reuse
    // hands out version 0, so 0xFFFF, the any-version value, is not given to the record.
    StoreLe16(&f[779 + 1], 0xFFFE);
    ASSERT_TRUE(WriteFileBytes(path_, f));
    Reopen();
    ASSERT_EQ(AddString(file_, 48, "y", &r), 0);
    EXPECT_EQ(RecordIdNumber(&r), 1u);
    EXPECT_EQ(RecordIdVersion(&r), 0u);
    std::string data;
    ASSERT_EQ(ReadString(file_, r, &data), 0);
    EXPECT_EQ(data, "y");
}

TEST_F(RecordFileOps, HundredFiftyRecordsGrowTheTable)
{
    Create();
    std::vector<RecordId> ids(150);
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(AddString(file_, 48, Pattern(static_cast<size_t>(i % 50 + 1), i), &ids[static_cast<size_t>(i)]), 0) << i;
    EXPECT_EQ(Control()->xrefCount, 200u);
    EXPECT_EQ(RecordIdNumber(&ids[149]), 150u);
    Reopen();
    EXPECT_EQ(Control()->xrefCount, 200u);
    EXPECT_EQ(Control()->liveRecords, 150u);
    for (int i = 0; i < 150; ++i) {
        std::string data;
        ASSERT_EQ(ReadString(file_, ids[static_cast<size_t>(i)], &data), 0) << i;
        EXPECT_EQ(data, Pattern(static_cast<size_t>(i % 50 + 1), i)) << i;
    }
}

TEST_F(RecordFileOps, EmptyRecordsAcrossGrowthReadOnly)
{
    Create();
    std::vector<RecordId> ids(121);
    // 120 empty records of type 50 need one growth of the table, so the empty records span that
    // growth.
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ(AddString(file_, 50, "", &ids[static_cast<size_t>(i)]), 0) << i;
    ASSERT_EQ(AddString(file_, 50, "last", &ids[120]), 0);
    Close();
    // Mode 0 opens the file for reading only, and the add below then fails with 35.
    RecordAccessMode = 0;
    ASSERT_EQ(OpenRecordFile(path_.c_str(), &file_), 0);
    open_ = true;
    for (int i = 0; i < 120; ++i) {
        RecordId id = ids[static_cast<size_t>(i)];
        // A prefix of 30 is asked for, and the buffer holds a marker that is not null. For an
        // empty record ReadRecord still answers length 0 and a null buffer.
        uint16_t length = 30;
        void *buf = reinterpret_cast<void *>(1);
        ASSERT_EQ(ReadRecord(file_, &id, &length, &buf), 0) << i;
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(buf, nullptr);
    }
    std::string data;
    ASSERT_EQ(ReadString(file_, ids[120], &data), 0);
    EXPECT_EQ(data, "last");
    RecordId more;
    EXPECT_EQ(AddString(file_, 50, "no", &more), 35);
}

TEST_F(RecordFileOps, GrowthMovesRecordsBehindTheTable)
{
    Create();
    RecordId r1, r2, r3;
    // r1's block is at 1670 with its footer at 1670 + 14 + 586 = 2270. r2's block is at 2270 with
    // its footer at 2670, and r3's block is at 2670 with its footer at 2694.
    ASSERT_EQ(AddString(file_, 48, Pattern(586, 1), &r1), 0);
    ASSERT_EQ(AddString(file_, 48, Pattern(386, 2), &r2), 0);
    ASSERT_EQ(AddString(file_, 48, Pattern(10, 3), &r3), 0);
    std::vector<RecordId> empty(97);
    for (int i = 0; i < 96; ++i)
        ASSERT_EQ(AddString(file_, 48, "", &empty[static_cast<size_t>(i)]), 0);
    EXPECT_EQ(Control()->xrefCount, 100u);
    // The 96 empty records fill entries 4 to 99 without taking blocks, so the used end stays 2694.
    EXPECT_EQ(Control()->usedEnd, 2694u);
    // Entry 100 needs a growth to 200 entries, which is 900 more bytes, so the table now ends at
    // 770 + 9 * 200 = 2570 with its trailer there. r1 and r2 overlap that span and move to the
    // used end: r1 to 2694 and r2 to 2694 + 600 = 3294. r3 at 2670 stays, and the 100 bytes from
    // 2570 to 2670 become a hole of 100 - 14 = 86 data bytes. The used end becomes 3294 + 400 =
    // 3694.
    ASSERT_EQ(AddString(file_, 48, "", &empty[96]), 0);
    EXPECT_EQ(RecordIdNumber(&empty[96]), 100u);
    EXPECT_EQ(Control()->xrefCount, 200u);
    const std::string f = FileBytes();
    EXPECT_EQ(Le32At(f, 770 + 9 * 1 + 5), 2694u);
    EXPECT_EQ(Le32At(f, 770 + 9 * 2 + 5), 3294u);
    EXPECT_EQ(Le32At(f, 770 + 9 * 3 + 5), 2670u);
    EXPECT_EQ(f.substr(2573, 3), Bytes({0x80, 86, 0}));
    EXPECT_EQ(Control()->holeTable[HoleSizeClass(86, 1)], 2570u);
    EXPECT_EQ(f.substr(2570, 3), Bytes({0x82, 0, 0})); // the grown table's trailer
    EXPECT_EQ(Control()->usedEnd, 3694u);
    Reopen();
    std::string data;
    ASSERT_EQ(ReadString(file_, r1, &data), 0);
    EXPECT_EQ(data, Pattern(586, 1));
    ASSERT_EQ(ReadString(file_, r2, &data), 0);
    EXPECT_EQ(data, Pattern(386, 2));
    ASSERT_EQ(ReadString(file_, r3, &data), 0);
    EXPECT_EQ(data, Pattern(10, 3));
}

TEST_F(RecordFileOps, ReadWithPrefix)
{
    Create();
    RecordId r;
    ASSERT_EQ(AddString(file_, 48, "payload", &r), 0);
    // On input the length is the number of prefix bytes wanted before the data. On output it is
    // prefix plus data, 30 + 7 = 37, with the data at buf + 30.
    uint16_t length = 30;
    void *buf = nullptr;
    ASSERT_EQ(ReadRecord(file_, &r, &length, &buf), 0);
    ASSERT_EQ(length, 37u);
    EXPECT_EQ(std::string(static_cast<char *>(buf) + 30, 7), "payload");
    RecordMemoryHooks.release(buf);
    // A prefix that would pass 65535 bytes cannot be had.
    length = 65530;
    EXPECT_EQ(ReadRecord(file_, &r, &length, &buf), 8);
}

TEST_F(RecordFileOps, DataLengthLimit)
{
    Create();
    RecordId r;
    const uint32_t end = Control()->usedEnd;
    // 65521 data bytes plus the 14 bytes of a block make 65535, the largest length accepted. One
    // more byte fails with 61 before anything is stored, as the unchanged used end and live count
    // show.
    EXPECT_EQ(AddString(file_, 48, std::string(65522, 'z'), &r), 61);
    EXPECT_EQ(Control()->usedEnd, end);
    EXPECT_EQ(Control()->liveRecords, 0u);
    ASSERT_EQ(AddString(file_, 48, std::string(65521, 'z'), &r), 0);
    std::string data;
    ASSERT_EQ(ReadString(file_, r, &data), 0);
    EXPECT_EQ(data.size(), 65521u);
    std::string big(65522, 'q');
    // Update and rewrite refuse the same length with 61 and leave the stored data as it was.
    EXPECT_EQ(UpdateRecord(file_, &r, 0, 65522, &big[0], nullptr), 61);
    EXPECT_EQ(RewriteRecord(file_, &r, 65522, big.data()), 61);
    ASSERT_EQ(ReadString(file_, r, &data), 0);
    EXPECT_EQ(data, std::string(65521, 'z'));
}

TEST_F(RecordFileOps, RecordLimitStopsAddAndUpdate)
{
    Create();
    RecordId a, b;
    ASSERT_EQ(AddString(file_, 48, "a", &a), 0);
    // With one live record, a limit of 1 refuses both adding and updating with 112. Raising the
    // limit to 2 lets the add through.
    RecordLimit = 1;
    EXPECT_EQ(AddString(file_, 48, "b", &b), 112);
    std::string nb = "new";
    EXPECT_EQ(UpdateRecord(file_, &a, 0, 3, &nb[0], nullptr), 112);
    RecordLimit = 2;
    EXPECT_EQ(AddString(file_, 48, "b", &b), 0);
}

struct UpdateLog {
    int calls = 0;
    std::string oldData, newData;
    ExecErr answer = 0;
};
UpdateLog *CurrentLog = nullptr;

// Both buffers begin with the update's 4-byte prefix, so the data starts at +4 and the lengths
// count data only. The answer is returned to UpdateRecord.
ExecErr LogUpdate(const RecordId *, uint16_t oldLength, void *oldBuffer, uint16_t newLength, void *newBuffer)
{
    ++CurrentLog->calls;
    CurrentLog->oldData.assign(static_cast<char *>(oldBuffer) + 4, oldLength);
    CurrentLog->newData.assign(static_cast<char *>(newBuffer) + 4, newLength);
    return CurrentLog->answer;
}

TEST_F(RecordFileOps, UpdateStoresNewCopyAndCallsBack)
{
    Create();
    RecordId r, e;
    ASSERT_EQ(AddString(file_, 48, "old data", &r), 0);
    ASSERT_EQ(AddString(file_, 48, "", &e), 0);
    UpdateLog log;
    CurrentLog = &log;
    std::string buf = "PPPPnew, longer data";
    // Prefix 4 and length 16, so the new data is buf[4] to buf[19]. The callback sees the old and
    // new data and may refuse.
    ASSERT_EQ(UpdateRecord(file_, &r, 4, 16, &buf[0], LogUpdate), 0);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.oldData, "old data");
    EXPECT_EQ(log.newData, "new, longer data");
    std::string data;
    ASSERT_EQ(ReadString(file_, r, &data), 0);
    EXPECT_EQ(data, "new, longer data");
    // The update stores a new copy in another block but keeps the identifier and its version 1.
    EXPECT_EQ(RecordIdVersion(&r), 1u);
    // The old block became a hole that the next record of its size takes.
    EXPECT_NE(Control()->holeTable[HoleSizeClass(8, 1)], 0u);
    // A refusing callback leaves the record as it was.
    log = UpdateLog();
    log.answer = 77;
    std::string other = "PPPPxyz";
    EXPECT_EQ(UpdateRecord(file_, &r, 4, 3, &other[0], LogUpdate), 77);
    ASSERT_EQ(ReadString(file_, r, &data), 0);
    EXPECT_EQ(data, "new, longer data");
    // No callback for a record that had no data.
    log = UpdateLog();
    ASSERT_EQ(UpdateRecord(file_, &e, 4, 3, &other[0], LogUpdate), 0);
    EXPECT_EQ(log.calls, 0);
    ASSERT_EQ(ReadString(file_, e, &data), 0);
    EXPECT_EQ(data, "xyz");
    CurrentLog = nullptr;
}

// What the assigned callback of AddRecord saw, and what it answers.
struct AssignProbe {
    int calls = 0;
    RecordId seen;
    ExecErr readWhileCalled = 0; // reading the new identifier inside the callback
    uint32_t liveWhileCalled = 0;
    char *data = nullptr;        // the caller's data, where the identifier goes
    ExecErr answer = 0;
    uint8_t file = 255;
};

// The argument carries the probe. The callback records the identifier, tries to read it, notes the
// live count and copies the six identifier bytes over the front of the caller's data.
ExecErr PutIdentifier(const RecordId *id, void *argument)
{
    AssignProbe *p = static_cast<AssignProbe *>(argument);
    ++p->calls;
    p->seen = *id;
    std::string data;
    p->readWhileCalled = ReadString(p->file, *id, &data);
    p->liveWhileCalled = RecordFileTable.slots[p->file]->liveRecords;
    if (p->data != nullptr)
        std::memcpy(p->data, id->bytes, 6);
    return p->answer;
}

TEST_F(RecordFileOps, AssignedCallbackGetsTheIdentifierBeforeTheRecordIsStored)
{
    Create();
    RecordId first;
    ASSERT_EQ(AddString(file_, 48, "first", &first), 0);
    AssignProbe probe;
    probe.file = file_;
    std::string data = "......: the record's own identifier in front";
    probe.data = &data[0];
    RecordId id;
    SetRecordId(&id, 0, 49, 0);
    // The six dots in front receive the identifier inside the callback. The stored record starts
    // with it, so the data is taken after the callback returns.
    ASSERT_EQ(AddRecord(file_, &id, static_cast<uint16_t>(data.size()), data.data(), PutIdentifier, &probe), 0);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(probe.seen.bytes), 6),
              std::string(reinterpret_cast<char *>(id.bytes), 6));
    EXPECT_EQ(RecordIdNumber(&id), 2u);
    EXPECT_EQ(RecordIdType(&id), 49u);
    EXPECT_EQ(RecordIdVersion(&id), 1u);
    // While the callback runs, the new identifier still reads as 50 and the live count is 1, so
    // the record counts only once it is stored.
    EXPECT_EQ(probe.readWhileCalled, 50) << "not stored yet while the callback runs";
    EXPECT_EQ(probe.liveWhileCalled, 1u);
    std::string stored;
    ASSERT_EQ(ReadString(file_, id, &stored), 0);
    EXPECT_EQ(stored.substr(0, 6), std::string(reinterpret_cast<char *>(id.bytes), 6));
    EXPECT_EQ(stored.substr(6), ": the record's own identifier in front");
    EXPECT_EQ(Control()->liveRecords, 2u);

    // A refusal ends the add with its code: nothing stored, the entry free.
    const uint32_t end = Control()->usedEnd;
    probe = AssignProbe();
    probe.file = file_;
    probe.answer = 77;
    RecordId refused;
    SetRecordId(&refused, 0, 48, 0);
    // A 300-byte add is refused with 77. Entry 3 was offered, yet the used end and live count stay
    // as they were, and the offered identifier reads as 50.
    EXPECT_EQ(AddRecord(file_, &refused, 300, std::string(300, 'r').data(), PutIdentifier, &probe), 77);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(RecordIdNumber(&probe.seen), 3u);
    EXPECT_EQ(Control()->usedEnd, end);
    EXPECT_EQ(Control()->liveRecords, 2u);
    RecordId stale = probe.seen;
    EXPECT_EQ(ReadString(file_, stale, &stored), 50);
    // After reopening, entry 3 is handed out again with version 1, so a refusal does not advance
    // the version.
    Reopen();
    EXPECT_EQ(Control()->usedEnd, end);
    RecordId next;
    ASSERT_EQ(AddString(file_, 48, "next", &next), 0);
    EXPECT_EQ(RecordIdNumber(&next), 3u) << "the refused entry is handed out again";
    EXPECT_EQ(RecordIdVersion(&next), 1u);
}

TEST_F(RecordFileOps, RefusedAssignmentKeepsAGrowthOfTheTable)
{
    Create();
    RecordId id;
    for (int i = 1; i < 100; ++i)
        ASSERT_EQ(AddString(file_, 48, "", &id), 0);
    ASSERT_EQ(Control()->xrefCount, 100u);
    AssignProbe probe;
    probe.file = file_;
    probe.answer = 35;
    SetRecordId(&id, 0, 48, 0);
    // This add needs entry 100 and grows the table to 200 before calling back. The refusal with 35
    // is returned, but the growth stays, on disk too after reopening, while the live count stays
    // 99.
    EXPECT_EQ(AddRecord(file_, &id, 4, "grow", PutIdentifier, &probe), 35);
    EXPECT_EQ(RecordIdNumber(&probe.seen), 100u);
    EXPECT_EQ(Control()->xrefCount, 200u);
    EXPECT_EQ(Control()->liveRecords, 99u);
    Reopen();
    EXPECT_EQ(Control()->xrefCount, 200u);
    ASSERT_EQ(AddString(file_, 48, "after", &id), 0);
    EXPECT_EQ(RecordIdNumber(&id), 100u);
    std::string data;
    ASSERT_EQ(ReadString(file_, id, &data), 0);
    EXPECT_EQ(data, "after");
}

TEST_F(RecordFileOps, DamageFlagsOnOpen)
{
    Create();
    RecordId r;
    ASSERT_EQ(AddString(file_, 48, "kept", &r), 0);
    Close();
    const std::string good = FileBytes();
    struct Case {
        uint8_t flags;
        ExecErr writeOpen;
    } cases[] = {{0x01, 0}, {0x02, 0}, {0x04, 64}, {0x08, 64}, {0x10, 64}, {0x40, 64}, {0x80, 0}};
    for (const Case &c : cases) {
        std::string f = good;
        f[753] = static_cast<char>(c.flags);
        ASSERT_TRUE(WriteFileBytes(path_, f));
        uint8_t n = 0;
        RecordAccessMode = 2;
        ExecErr e = OpenRecordFile(path_.c_str(), &n);
        EXPECT_EQ(e, c.writeOpen) << int(c.flags);
        if (e == 0) {
            EXPECT_EQ(CloseRecordFile(n), 0);
        }
        // A refused open leaves no slot in use in the table of open files.
        EXPECT_EQ(RecordFileTable.usedCount, 0u);
        RecordAccessMode = 0;
        ASSERT_EQ(OpenRecordFile(path_.c_str(), &n), 0) << int(c.flags);
        std::string data;
        EXPECT_EQ(ReadString(n, r, &data), 0);
        EXPECT_EQ(CloseRecordFile(n), (c.flags & 0x5C) ? 64 : 0);
    }
}

TEST_F(RecordFileOps, LongerFileGetsItsEndRepaired)
{
    Create();
    RecordId r;
    ASSERT_EQ(AddString(file_, 48, "HELLO", &r), 0);
    Close();
    std::string f = FileBytes();
    ASSERT_EQ(f.size(), 1692u);
    f += "ABCDE";
    ASSERT_TRUE(WriteFileBytes(path_, f));
    Reopen();
    // Five bytes past the trailer make the file 1697 bytes. A writable open takes the whole length
    // as used, so the used end becomes 1697, bit 0x80 is set, and a new trailer makes the file
    // 1697 + 3 = 1700.
    EXPECT_TRUE(Control()->errorFlags & 0x80);
    EXPECT_EQ(Control()->usedEnd, 1697u);
    EXPECT_EQ(FileSizeByName(path_.c_str()), 1700);
    std::string data;
    ASSERT_EQ(ReadString(file_, r, &data), 0);
    EXPECT_EQ(data, "HELLO");
    RecordId s;
    ASSERT_EQ(AddString(file_, 48, "more", &s), 0);
    Reopen();
    ASSERT_EQ(ReadString(file_, s, &data), 0);
    EXPECT_EQ(data, "more");
    // Deferred: the longer file stays as it is and refuses changes until
    // writing is enabled.
    Close();
    f = FileBytes() + "XYZXYZ";
    f[753] = 0; // the earlier repair's flag, cleared as a repair would
    ASSERT_TRUE(WriteFileBytes(path_, f));
    // Mode 4 lacks 0x2, so the open leaves the longer file as it is, sets no 0x80, and adds fail
    // with 35.
    RecordAccessMode = 4;
    ASSERT_EQ(OpenRecordFile(path_.c_str(), &file_), 0);
    open_ = true;
    const uint32_t end = Control()->usedEnd;
    EXPECT_FALSE(Control()->errorFlags & 0x80);
    EXPECT_EQ(AddString(file_, 48, "no", &s), 35);
    EXPECT_EQ(EnableRecordFileWrite(file_, 0), 0); // RecordAccessMode lacks 0x2
    EXPECT_EQ(AddString(file_, 48, "no", &s), 35);
    RecordAccessMode = 6;
    EXPECT_EQ(EnableRecordFileWrite(file_, 0), 0);
    // With 0x2 in the mode, enabling writes takes the old three-byte trailer and the six added
    // bytes into the used area: end + 3 + 6.
    EXPECT_EQ(Control()->usedEnd, end + 3 + 6);
    EXPECT_TRUE(Control()->errorFlags & 0x80);
    EXPECT_EQ(AddString(file_, 48, "yes", &s), 0);
}

TEST_F(RecordFileOps, TableSlotsAreReused)
{
    const std::string p0 = dir_.file("a.dbf"), p1 = dir_.file("b.dbf"), p2 = dir_.file("c.dbf");
    uint8_t n0 = 9, n1 = 9, n2 = 9, n3 = 9;
    ASSERT_EQ(CreateRecordFile(p0.c_str(), &n0, "a", 1), 0);
    ASSERT_EQ(CreateRecordFile(p1.c_str(), &n1, "b", 1), 0);
    ASSERT_EQ(CreateRecordFile(p2.c_str(), &n2, "c", 1), 0);
    // Slots are handed out as 0, 1 and 2, and reopening below takes the freed slot 1 again.
    EXPECT_EQ(n0, 0);
    EXPECT_EQ(n1, 1);
    EXPECT_EQ(n2, 2);
    ASSERT_EQ(CloseRecordFile(n1), 0);
    // Closing the middle file keeps all three slots, and only the used count drops.
    EXPECT_EQ(RecordFileTable.slotCount, 3u);
    EXPECT_EQ(RecordFileTable.usedCount, 2u);
    RecordId r;
    // A closed file number gives 65 for an add and for a second close, and its handle reads as -1.
    // An open file's handle is at least 3, past the standard descriptors.
    EXPECT_EQ(AddString(n1, 48, "x", &r), 65);
    EXPECT_EQ(CloseRecordFile(n1), 65);
    EXPECT_EQ(RecordFileHandle(n1), -1);
    EXPECT_GE(RecordFileHandle(n2), 3);
    ASSERT_EQ(OpenRecordFile(p1.c_str(), &n3), 0);
    EXPECT_EQ(n3, 1);
    ASSERT_EQ(CloseRecordFile(n0), 0);
    ASSERT_EQ(CloseRecordFile(n2), 0);
    ASSERT_EQ(CloseRecordFile(n3), 0);
    // Closing the last open file also frees the slot table.
    EXPECT_EQ(RecordFileTable.slotCount, 0u);
    EXPECT_EQ(RecordFileTable.slots, nullptr);
}

TEST_F(RecordFileOps, CreateNeverReplacesALockedFile)
{
    Create();
    RecordId r;
    ASSERT_EQ(AddString(file_, 48, "mine", &r), 0);
    ASSERT_EQ(FlushRecordFile(file_), 0);
    uint8_t other = 0;
    // A create on a path this process holds open for writing fails with 14, and the record stays
    // readable.
    EXPECT_EQ(CreateRecordFile(path_.c_str(), &other, "x", 1), 14);
    std::string data;
    ASSERT_EQ(ReadString(file_, r, &data), 0);
    EXPECT_EQ(data, "mine");
    // The new file is locked against a second writer.
    uint8_t second = 0;
    EXPECT_EQ(OpenRecordFile(path_.c_str(), &second), 14);
    Reopen();
    ASSERT_EQ(ReadString(file_, r, &data), 0);
    EXPECT_EQ(data, "mine");
}

// A create whose probe gets no descriptor cannot tell whether another
// process writes the file: it fails with the open's error and the file
// stays, with its records.  In a child under an alarm.
TEST_F(RecordFileOps, CreateOutOfDescriptorsLeavesTheFileAsItIs)
{
    Create();
    RecordId r;
    ASSERT_EQ(AddString(file_, 48, "mine", &r), 0);
    ASSERT_EQ(FlushRecordFile(file_), 0);
    struct stat was;
    ASSERT_EQ(stat(path_.c_str(), &was), 0);
    const std::string got = InChildUnderAlarm([&] {
        // If no descriptor can be left free, the child answers "no limit", which fails the
        // comparison with EMFILE.
        struct rlimit old;
        if (!LeaveNoFreeDescriptor(&old))
            return std::string("no limit");
        uint8_t other = 0;
        return std::to_string(CreateRecordFile(path_.c_str(), &other, "x", 1));
    });
    EXPECT_EQ(got, std::to_string(EMFILE));
    struct stat now;
    ASSERT_EQ(stat(path_.c_str(), &now), 0);
    // An unchanged inode shows the file was not replaced.
    EXPECT_EQ(now.st_ino, was.st_ino);
    Reopen();
    std::string data;
    ASSERT_EQ(ReadString(file_, r, &data), 0);
    EXPECT_EQ(data, "mine");
}

TEST_F(RecordFileOps, ReloadKeepsUnflushedChanges)
{
    Create();
    RecordId a;
    ASSERT_EQ(AddString(file_, 48, "first", &a), 0);
    // Reloading right after an add, with nothing flushed, keeps the live count 1 and the used end
    // 1670 + 14 + 5 = 1689.
    ASSERT_EQ(ReloadRecordFile(file_), 0);
    EXPECT_EQ(Control()->liveRecords, 1u);
    EXPECT_EQ(Control()->usedEnd, 1689u);
    RecordId b;
    ASSERT_EQ(AddString(file_, 48, "second", &b), 0);
    EXPECT_EQ(RecordIdNumber(&b), 2u);
    std::string data;
    ASSERT_EQ(ReadString(file_, b, &data), 0);
    EXPECT_EQ(data, "second");
}

// The first-free field names no entry when it holds 0xFFFFFFFF, 0, or a
// value of N or more.  A record deleted from such a file stays deleted for
// every type and version once the file is reopened, and the next record
// takes its number without growing the table or marking the file.
TEST_F(RecordFileOps, DeletedRecordStaysDeletedWhateverTheFirstFreeFieldNamesNoEntry)
{
    // 100 + 400 lies past the 100-entry table, the N of the comment above.
    const uint32_t noEntry[] = {0xFFFFFFFFu, 0, 100 + 400};
    for (uint32_t firstFree : noEntry) {
        SCOPED_TRACE(firstFree);
        RecordAccessMode = 2;
        Create();
        RecordId r;
        ASSERT_EQ(AddString(file_, 1, "x", &r), 0);
        ASSERT_EQ(RecordIdNumber(&r), 1u);
        ASSERT_EQ(RecordIdVersion(&r), 1u);
        Close();
        std::string f = FileBytes();
        ASSERT_EQ(f.size(), 1689u);
        ASSERT_EQ(Le32At(f, 748), 100u);
        // Overwrites the first-free field at 754 with the value under test.
        StoreLe32(&f[754], firstFree);
        ASSERT_TRUE(WriteFileBytes(path_, f));

        Reopen();
        ASSERT_EQ(DeleteRecord(file_, &r, 0), 0);
        Close();
        RecordAccessMode = 0;
        Reopen();
        // For type 0xFF and for type 1, any version finds no record: 50 and no buffer.
        uint16_t length = 7;
        void *buffer = nullptr;
        for (unsigned type : {0xFFu, 1u}) {
            RecordId any = MakeId(1, type, 0xFFFF);
            EXPECT_EQ(ReadRecord(file_, &any, &length, &buffer), 50) << type;
            EXPECT_EQ(buffer, nullptr);
        }
        Close();

        RecordAccessMode = 2;
        Reopen();
        RecordId s;
        ASSERT_EQ(AddString(file_, 1, "y", &s), 0);
        EXPECT_EQ(RecordIdNumber(&s), 1u);
        // The new record reuses entry 1 with version 2, the table stays at 100 entries, and the
        // closed file shows no error flag.
        EXPECT_EQ(RecordIdVersion(&s), 2u);
        EXPECT_EQ(Control()->xrefCount, 100u);
        Close();
        f = FileBytes();
        EXPECT_EQ(f[753], 0); // error flags
        EXPECT_EQ(Le32At(f, 748), 100u);
    }
}

} // namespace

namespace {

// The update callback makes the file's descriptor refuse writes, so that
// the switch of the entry fails after it: the engine must call it again
// with the pairs exchanged and keep the old record.
struct UndoProbe {
    int calls = 0;
    std::string firstOld, firstNew, secondOld, secondNew;
};
UndoProbe *Probe = nullptr;

ExecErr BreakWrites(const RecordId *, uint16_t oldLength, void *oldBuffer, uint16_t newLength, void *newBuffer)
{
    ++Probe->calls;
    // Both buffers carry the update's 2-byte prefix, so the data begins at +2.
    std::string o(static_cast<char *>(oldBuffer) + 2, oldLength), n(static_cast<char *>(newBuffer) + 2, newLength);
    if (Probe->calls == 1) {
        Probe->firstOld = o;
        Probe->firstNew = n;
        // Every write from here on fails, as on a descriptor that can no
        // longer write.
        FileSetWriteFailure(1, EBADF);
    } else {
        Probe->secondOld = o;
        Probe->secondNew = n;
    }
    return 0;
}

TEST_F(RecordFileOps, FailedSwitchCallsTheUpdateBackAndKeepsTheOldRecord)
{
    Create();
    RecordId r;
    ASSERT_EQ(AddString(file_, 48, "old value", &r), 0);
    UndoProbe probe;
    Probe = &probe;
    std::string buf = "PPnew value!";
    // Prefix 2 and length 10. The callback's first call makes writes fail, so the switch of the
    // entry fails with 46. The engine then calls back with old and new exchanged, sets bit 0x10
    // and keeps the old record.
    EXPECT_EQ(UpdateRecord(file_, &r, 2, 10, &buf[0], BreakWrites), 46);
    // Turns the injected write failure off before the checks, so the reading and closing below run
    // without it.
    FileSetWriteFailure(0, 0);
    Probe = nullptr;
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(probe.firstOld, "old value");
    EXPECT_EQ(probe.firstNew, "new value!");
    EXPECT_EQ(probe.secondOld, "new value!");
    EXPECT_EQ(probe.secondNew, "old value");
    EXPECT_TRUE(Control()->errorFlags & 0x10);
    std::string data;
    ASSERT_EQ(ReadString(file_, r, &data), 0);
    EXPECT_EQ(data, "old value");
    // Marked as needing repair: the close reports it.
    open_ = false;
    EXPECT_EQ(CloseRecordFile(file_), 64);
}

} // namespace

// Damaged files: single fields of a valid file corrupted, and random bytes
// flipped.  Every operation gives a code; a record that reads gives its own
// bytes, never another record's.  Run under the sanitizer build as well.
#include "recfile_fixture.h"

#include "common/lebytes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <unistd.h>

namespace {

// A live record's id and the bytes it must read as.
struct Stored {
    RecordId id;
    std::string data;
};

// Buffers handed out filled with a pattern, so that what a read leaves of
// them shows.
constexpr char kPattern = '\x5A';
void *PatternAllocate(uint16_t size)
{
    // Size 0 still gets one byte, so a null pointer only ever means malloc failed.
    void *b = std::malloc(size != 0 ? size : 1);
    if (b != nullptr)
        std::memset(b, kPattern, size);
    return b;
}

class RecordFileDamage : public RecordFileTest {
protected:
    // Records of several sizes, empty ones, and holes from deletions; the
    // table grown once.
    void BuildValidFile()
    {
        // 130 records: every 7th empty (i = 0, 7, ...), every 13th up to 3000 bytes and the rest
        // up to 120, with types 48 to 50 in turn; i % 5 == 2 (i = 2, 7, 12, ...) are deleted, so i
        // = 7 is an empty record that becomes a hole.
        Create();
        std::mt19937 rng(3);
        std::vector<RecordId> gone;
        for (int i = 0; i < 130; ++i) {
            size_t n = i % 7 == 0 ? 0 : rng() % (i % 13 == 0 ? 3000 : 120) + 1;
            std::string data(n, '\0');
            for (char &c : data)
                c = static_cast<char>(rng());
            RecordId id;
            ASSERT_EQ(AddString(file_, 48 + i % 3, data, &id), 0);
            if (i % 5 == 2)
                gone.push_back(id);
            else
                stored_[RecordIdNumber(&id)] = Stored{id, data};
        }
        // Deleted only after all adds, so the holes stay holes.
        for (RecordId &id : gone)
            ASSERT_EQ(DeleteRecord(file_, &id, 0), 0);
        Close();
        valid_ = FileBytes();
        // A hole and a record block to corrupt.
        for (int c = 0; c < 120 && hole_ == 0; ++c)
            hole_ = Le32At(valid_, 262 + 4 * c);
        // The block of the highest-numbered live record.
        block_ = Le32At(valid_, 770 + 9 * stored_.rbegin()->first + 5);
        ASSERT_NE(hole_, 0u);
        ASSERT_NE(block_, 0u);
    }

    // Opens the damaged bytes, checks what reads, works on it and checks
    // again.  Returns false when a record read gave wrong bytes.
    void Exercise(const std::string &bytes, const std::string &what)
    {
        ASSERT_TRUE(WriteFileBytes(path_, bytes));
        // Each damaged file is opened read-only (0) and then for writing (2).
        for (uint32_t mode : {0u, 2u}) {
            RecordAccessMode = mode;
            uint8_t n = 0;
            ExecErr e = OpenRecordFile(path_.c_str(), &n);
            // A refused open is a correct outcome, but it must leave no slot in use.
            if (e != 0) {
                EXPECT_EQ(RecordFileTable.usedCount, 0u) << what;
                continue;
            }
            CheckReads(n, what);
            // Forty random operations whose codes are ignored; the model changes only on a 0, so
            // the CheckReads after them compares against the last successful write.
            if (mode == 2) {
                std::mt19937 rng(5);
                for (int i = 0; i < 40; ++i) {
                    auto it = stored_.begin();
                    std::advance(it, static_cast<long>(rng() % stored_.size()));
                    RecordId id = it->second.id;
                    std::string data(rng() % 300, 'q');
                    switch (i % 5) {
                    case 0: {
                        RecordId added;
                        AddString(n, 48, data, &added);
                        break;
                    }
                    case 1: {
                        // The buffer carries one byte ahead of the data, and the 1 passed as the
                        // prefix length skips it.
                        std::string buf = "P" + data;
                        if (UpdateRecord(n, &id, 1, static_cast<uint16_t>(data.size()), &buf[0], nullptr) == 0)
                            it->second.data = data;
                        break;
                    }
                    case 2:
                        if (RewriteRecord(n, &id, static_cast<uint16_t>(data.size()), data.data()) == 0)
                            it->second.data = data;
                        break;
                    case 3:
                        if (DeleteRecord(n, &id, 0) == 0)
                            stored_.erase(it);
                        break;
                    default:
                        // Every fifth step flushes and reloads the tables, so the damage is read
                        // again.
                        FlushRecordFile(n);
                        ReloadRecordFile(n);
                        break;
                    }
                }
                CheckReads(n, what);
            }
            // 0 and 64 end the check; any other code is followed by a second close.
            e = CloseRecordFile(n);
            if (e != 0 && e != 64) {
                // The file stays open after a failed close.
                EXPECT_EQ(CloseRecordFile(n), 0) << what;
            }
            EXPECT_EQ(RecordFileTable.usedCount, 0u) << what;
            // The writing pass may have changed the file and the model, so both go back to the
            // damaged start before the next mode.
            ASSERT_TRUE(WriteFileBytes(path_, bytes));
            Restore();
        }
        // Leaves the mode at 2, for writing.
        RecordAccessMode = 2;
    }

    // Each record is read with no prefix and with a prefix as long as the
    // record buffers' header (view and data then come in one read): both
    // give the same code, and the data behind a prefix left as allocated.
    void CheckReads(uint8_t n, const std::string &what)
    {
        for (auto &kv : stored_) {
            std::string data;
            ExecErr e = ReadString(n, kv.second.id, &data);
            if (e == 0) {
                EXPECT_EQ(data, kv.second.data) << what << " record " << kv.first;
            }
            RecordId id = kv.second.id;
            // The prefix length asked for; on success the same variable comes back as the total,
            // 30 plus the data length.
            uint16_t length = 30;
            void *buffer = nullptr;
            // The pattern hook is in place only for this read and is restored at once.
            const RecordMemoryHookPair saved = RecordMemoryHooks;
            RecordMemoryHooks.allocate = PatternAllocate;
            ExecErr withPrefix = ReadRecord(n, &id, &length, &buffer);
            RecordMemoryHooks = saved;
            // A damaged length that the prefix takes past 65535 is refused
            // as memory (8) before anything is read.
            if (!(withPrefix == 8 && e != 0)) {
                EXPECT_EQ(withPrefix, e) << what << " record " << kv.first;
            }
            // The first 30 bytes must still be the pattern, and what follows them must equal the
            // plain read.
            if (withPrefix == 0 && buffer != nullptr) {
                const char *b = static_cast<const char *>(buffer);
                EXPECT_EQ(std::string(b, 30), std::string(30, kPattern)) << what << " record " << kv.first;
                EXPECT_EQ(std::string(b + 30, length - 30u), data) << what << " record " << kv.first;
                RecordMemoryHooks.release(buffer);
            }
        }
    }

    // Puts back the model taken right after BuildValidFile, since the writing pass edits stored_.
    void Restore() { stored_ = saved_; }

    // stored_ is the working model; saved_ is its copy from just after the build.
    std::map<uint32_t, Stored> stored_, saved_;
    std::string valid_;
    uint32_t hole_ = 0, block_ = 0;
};

// A write that would fall past the end is skipped, so a field of a cut file stays as it was.
std::string Put32(std::string f, size_t at, uint32_t v)
{
    if (at + 4 <= f.size())
        StoreLe32(&f[at], v);
    return f;
}
std::string Put16(std::string f, size_t at, uint16_t v)
{
    if (at + 2 <= f.size())
        StoreLe16(&f[at], v);
    return f;
}
std::string Put8(std::string f, size_t at, uint8_t v)
{
    if (at < f.size())
        f[at] = static_cast<char>(v);
    return f;
}

TEST_F(RecordFileDamage, SingleFieldsGiveCodesOnly)
{
    BuildValidFile();
    saved_ = stored_;
    // end is the used end at 758; n, at 748, is the entry count (the blocks start at 770 + 9 * n).
    const uint32_t end = Le32At(valid_, 758);
    const uint32_t n = Le32At(valid_, 748);
    const uint32_t firstRecord = stored_.begin()->first;
    const size_t entry = 770 + 9 * firstRecord;
    // The block of the fourth live record, so that an entry pointing there could only show another
    // record's bytes.
    const uint32_t otherBlock = Le32At(valid_, 770 + 9 * std::next(stored_.begin(), 3)->first + 5);
    struct Case {
        std::string what;
        std::string bytes;
    } cases[] = {
        {"N 0", Put32(valid_, 748, 0)},
        {"N 100", Put32(valid_, 748, 100)},
        {"N huge", Put32(valid_, 748, 0xFFFFFFFF)},
        {"N +100", Put32(valid_, 748, n + 100)},
        {"first free live", Put32(valid_, 754, firstRecord)},
        {"first free last", Put32(valid_, 754, n - 1)},
        {"first free 0", Put32(valid_, 754, 0)},
        {"end 0", Put32(valid_, 758, 0)},
        {"end short", Put32(valid_, 758, end - 40)},
        {"end long", Put32(valid_, 758, end + 5000)},
        {"end huge", Put32(valid_, 758, 0xFFFFFFF0)},
        {"live count", Put32(valid_, 762, 0xFFFFFFFF)},
        {"entry type", Put8(valid_, entry, 0xFF)},
        {"entry version", Put16(valid_, entry + 1, 7)},
        {"entry length +1", Put16(valid_, entry + 3, static_cast<uint16_t>(Le16At(valid_, entry + 3) + 1))},
        {"entry length max", Put16(valid_, entry + 3, 65535)},
        {"entry position other", Put32(valid_, entry + 5, otherBlock)},
        {"entry position in table", Put32(valid_, entry + 5, 800)},
        {"entry position past end", Put32(valid_, entry + 5, end - 2)},
        {"entry position huge", Put32(valid_, entry + 5, 0xFFFFFFF0)},
        {"entry position odd", Put32(valid_, entry + 5, block_ + 1)},
        {"block type hole", Put8(valid_, block_ + 3, 0x80)},
        {"block type zero", Put8(valid_, block_ + 3, 0)},
        {"block L 0", Put16(valid_, block_ + 4, 0)},
        {"block L max", Put16(valid_, block_ + 4, 65535)},
        {"block n > L", Put16(valid_, block_ + 12, static_cast<uint16_t>(Le16At(valid_, block_ + 4) + 1))},
        {"block n 0", Put16(valid_, block_ + 12, 0)},
        {"block identity", Put32(valid_, block_ + 6, 0x30000001)},
        {"block version", Put16(valid_, block_ + 10, 9)},
        {"hole prev self", Put32(valid_, hole_ + 6, hole_)},
        {"hole next self", Put32(valid_, hole_ + 10, hole_)},
        {"hole next table", Put32(valid_, hole_ + 10, 780)},
        {"hole next block", Put32(valid_, hole_ + 10, block_)},
        {"hole type", Put8(valid_, hole_ + 3, 0x83)},
        {"hole L max", Put16(valid_, hole_ + 4, 65535)},
        {"hole L 0", Put16(valid_, hole_ + 4, 0)},
        {"head in table", Put32(valid_, 262, 790)},
        {"head on block", Put32(valid_, 262 + 4 * 20, block_)},
        {"head past end", Put32(valid_, 262 + 4 * 30, end + 100)},
        {"hole table header", Put8(valid_, 259, 0x80)},
        {"control header", Put8(valid_, 745, 0x83)},
        {"truncated", valid_.substr(0, valid_.size() / 2)},
        {"header only", valid_.substr(0, 300)},
        {"empty", std::string()},
    };
    for (const Case &c : cases) {
        Exercise(c.bytes, c.what);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(RecordFileDamage, RandomBytesGiveCodesOnly)
{
    BuildValidFile();
    saved_ = stored_;
    // The bytes that hold structure: tables, the XREF, block headers and
    // trailers (record data has no check of its own).
    std::vector<size_t> structure;
    // The first block follows the XREF; every byte before it, plus three more, counts as
    // structure.
    const uint32_t first = 770 + 9 * Le32At(valid_, 748);
    for (size_t i = 0; i < first + 3; ++i)
        structure.push_back(i);
    // Each block has a 14-byte header with its payload length at offset 4; with a payload of 20,
    // the next block starts 34 bytes on.
    for (uint32_t pos = first; pos + 14 <= valid_.size();) {
        for (size_t i = pos; i < pos + 14; ++i)
            structure.push_back(i);
        pos += 14 + Le16At(valid_, pos + 4);
    }
    std::mt19937 rng(17);
    for (int round = 0; round < 150; ++round) {
        std::string f = valid_;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < flips; ++k)
            f[structure[rng() % structure.size()]] = static_cast<char>(rng());
        Exercise(f, "round " + std::to_string(round));
        if (HasFatalFailure())
            return;
    }
}

TEST_F(RecordFileDamage, GrowthPastTheAddressableSizeIsRefused)
{
    Create();
    RecordId r;
    ASSERT_EQ(AddString(file_, 48, "before", &r), 0);
    Close();
    // The used area is made to end just below 2^31 - 1 in a sparse file.
    std::string f = FileBytes();
    // 0x7FFFFF00 plus 314 bytes (300 of data and a 14-byte header) passes 2^31 - 1, while 214
    // bytes for 200 of data still fits.
    const uint32_t end = 0x7FFFFF00u;
    StoreLe32(&f[758], end);
    ASSERT_TRUE(WriteFileBytes(path_, f));
    int fd = open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The file is made 3 bytes longer than the used end, as a valid file is; this is skipped where
    // no sparse file of that size can be made.
    if (ftruncate(fd, static_cast<off_t>(end) + 3) != 0) {
        close(fd);
        GTEST_SKIP() << "no sparse file of 2 GiB here: " << errno;
    }
    close(fd);
    Reopen();
    RecordId big, small;
    // The refused add (114) must leave the used end and the live count as they were.
    EXPECT_EQ(AddString(file_, 48, std::string(300, 'b'), &big), 114);
    EXPECT_EQ(Control()->usedEnd, end);
    EXPECT_EQ(Control()->liveRecords, 1u);
    ASSERT_EQ(AddString(file_, 48, std::string(200, 's'), &small), 0);
    std::string data;
    ASSERT_EQ(ReadString(file_, small, &data), 0);
    EXPECT_EQ(data, std::string(200, 's'));
    ASSERT_EQ(ReadString(file_, r, &data), 0);
    EXPECT_EQ(data, "before");
    Close();
    // 0x7FFFFF00 + 214 + 3 = 0x7FFFFFD9, the file size once the 200-byte record is added.
    EXPECT_EQ(FileSizeByName(path_.c_str()), static_cast<int32_t>(end + 214 + 3));
}

// Every allocation fails.
void *NoMemory(uint16_t) { return nullptr; }

TEST_F(RecordFileDamage, MemoryShortageIsCode8)
{
    Create();
    RecordId r;
    ASSERT_EQ(AddString(file_, 48, "data", &r), 0);
    const RecordMemoryHookPair saved = RecordMemoryHooks;
    RecordMemoryHooks.allocate = NoMemory;
    std::string data;
    // Both the read and the update give 8 once no buffer can be had.
    EXPECT_EQ(ReadString(file_, r, &data), 8);
    std::string buf = "new";
    EXPECT_EQ(UpdateRecord(file_, &r, 0, 3, &buf[0], nullptr), 8);
    RecordMemoryHooks = saved;
    // With the hooks back, the record reads as before, so the failed update changed nothing.
    ASSERT_EQ(ReadString(file_, r, &data), 0);
    EXPECT_EQ(data, "data");
}

} // namespace

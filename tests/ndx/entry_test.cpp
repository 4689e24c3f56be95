// Entry points by index id on hit sets and user indexes: creating hit sets,
// adding record keys, counting, stepping by key, comparing, derived texts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/sortcode.h"
#include "ndx/it_add.h"
#include "ndx/it_entry.h"
#include "ndx/it_set.h"
#include "files_fixture.h"
#include "support/descbuilder.h"

namespace {

// Builds a RecordId for record `number` of `type`; the tests compare only the number, which
// RecordIdNumber reads back.
RecordId Rid(uint32_t number, unsigned type = 40)
{
    RecordId r;
    SetRecordId(&r, number, type, 1);
    return r;
}

const char *TestText = nullptr;
// Ignores both arguments and hands back whatever TestText points to, so a test controls the
// derived text by setting TestText; TearDown puts it back to nullptr.
const char *FixedText(const IndexDesc *, const RecordId *) { return TestText; }

} // namespace

class EntryTest : public FilesTest {
protected:
    // Each test starts with the plain default sort table and a fresh hit-set file; it is the first
    // set opened, so it must get set number 0.
    void SetUp() override
    {
        FilesTest::SetUp();
        IndexDefaultSortTable = SORT_TABLE_PLAIN;
        // DerivedTextSource is global and some tests replace it, so it is saved here and restored
        // in TearDown.
        savedSource_ = DerivedTextSource;
        HitSetFileSet = OpenIndexFile(dir_.file("hs.tth").c_str(), "t", 0, 0);
        ASSERT_EQ(0, HitSetFileSet);
    }
    void TearDown() override
    {
        DerivedTextSource = savedSource_;
        TestText = nullptr;
        FilesTest::TearDown();
    }

private:
    DerivedTextFunction savedSource_ = nullptr;
};

// Ids handed out by CreateKeyIndex start at 1152 and go up by one. The third argument comes back
// as the descriptor's word.
TEST_F(EntryTest, HitSetsCollectRecordsOnce)
{
    const int a = CreateKeyIndex(0, 0, 0x55);
    ASSERT_EQ(1152, a);
    ASSERT_EQ(1153, CreateKeyIndex(0x01FF, 0, 0));
    IndexDesc d;
    ASSERT_EQ(0, LoadIndexDesc(a, &d));
    EXPECT_EQ(0x0A06, d.keyType);
    EXPECT_EQ(0x0A06, d.dataType);
    EXPECT_EQ(9, d.flags);
    EXPECT_EQ(0x55, d.word);
    EXPECT_EQ(HitSetFileSet, d.setNumber);

    const std::vector<uint32_t> numbers = {5, 3, 9, 1, 7};
    for (uint32_t n : numbers) {
        const RecordId r = Rid(n);
        // Each add reports 1, and so do the duplicate and null adds below, yet neither adds an
        // entry: the count stays 5.
        EXPECT_EQ(1, AddRecordKeyById(a, &r, nullptr));
    }
    EXPECT_EQ(5u, IndexEntryCount(a));
    const RecordId again = Rid(9);
    EXPECT_EQ(1, AddRecordKeyById(a, &again, nullptr));
    EXPECT_EQ(5u, IndexEntryCount(a));
    RecordId null;
    SetNullRecordId(&null);
    EXPECT_EQ(1, AddRecordKeyById(a, &null, nullptr));
    EXPECT_EQ(5u, IndexEntryCount(a));
    EXPECT_EQ(0u, IndexEntryCount(1153));

    // Walked in record order; the last step gives null.
    std::vector<uint32_t> seen;
    IndexData v;
    char copy[128];
    // The buffer is filled with 'x' so the checks below show that FirstIndexKey wrote into it. The
    // first 6 bytes equal the returned key, and the last byte is zeroed.
    std::memset(copy, 'x', sizeof copy);
    const uint8_t *k = FirstIndexKey(a, &v, copy);
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(0, std::memcmp(copy, k, 6));
    EXPECT_EQ(0, copy[127]);
    while (k != nullptr) {
        RecordId r;
        std::memcpy(r.bytes, k, 6);
        seen.push_back(RecordIdNumber(&r));
        IndexData next;
        // NextIndexKey takes the current data and key and writes the following data into `next`.
        // It returns nullptr after the last key, which ends the loop.
        k = NextIndexKey(a, &v, k, &next, nullptr);
        v = next;
    }
    EXPECT_EQ((std::vector<uint32_t>{1, 3, 5, 7, 9}), seen);
    EXPECT_EQ(nullptr, FirstIndexKey(1153, &v, nullptr));

    IndexKey probe = {};
    const RecordId seven = Rid(7);
    std::memcpy(probe.bytes, seven.bytes, 6);
    IndexData found = {};
    EXPECT_EQ(0, IndexFindById(a, &found, &probe));
    const RecordId eight = Rid(8);
    std::memcpy(probe.bytes, eight.bytes, 6);
    // A key that is absent gives 15, while a found key gives 0.
    EXPECT_EQ(15, IndexFindById(a, &found, &probe));
}

// Id 2000 is unknown. Each entry point answers it with its own failure value: 9, -1, 0, nullptr,
// or 0 from the add.
TEST_F(EntryTest, UnknownIdsGiveTheirFailureValues)
{
    IndexKey k = {};
    IndexData v = {};
    const RecordId r = Rid(1);
    EXPECT_EQ(9, IndexFindById(2000, &v, &k));
    EXPECT_EQ(-1, CompareKeysById(2000, &k, &k));
    EXPECT_EQ(0u, IndexEntryCount(2000));
    EXPECT_EQ(nullptr, FirstIndexKey(2000, &v, nullptr));
    EXPECT_EQ(nullptr, NextIndexKey(2000, &v, k.bytes, &v, nullptr));
    EXPECT_EQ(0, AddRecordKeyById(2000, &r, &v));
    // Without a hit-set file no hit set can be made.
    ASSERT_EQ(0, ShutdownIndexFiles());
    // After ShutdownIndexFiles there is no hit-set file, so CreateKeyIndex gives -1 and sets
    // LastIndexFileError to 9.
    EXPECT_EQ(-1, HitSetFileSet);
    EXPECT_EQ(-1, CreateKeyIndex(0, 0, 0));
    EXPECT_EQ(9, LastIndexFileError);
}

TEST_F(EntryTest, TextHitSetsNeedTheDefaultSortTable)
{
    // t1 is the identity table; t2 maps each even/odd pair to the same code, for example 4 and 5
    // both to 4.
    std::vector<uint16_t> t1(SORTCODE_COUNT), t2(SORTCODE_COUNT);
    for (int c = 0; c < SORTCODE_COUNT; c++) {
        t1[c] = static_cast<uint16_t>(c);
        t2[c] = static_cast<uint16_t>(c & ~1);
    }
    struct Case {
        uint8_t defaultTable;
        bool present;
    } cases[] = {{1, true}, {2, true}, {3, false}, {0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.defaultTable));
        DescBuilder b;
        b.SortTables(1, {t1, t2}, c.defaultTable, 0);
        std::unique_ptr<BuiltDescription> built = b.Build();
        CurrentDescScope scope(*built);
        LoadIndexDefaultSortTable();
        ASSERT_EQ(c.defaultTable, IndexDefaultSortTable);
        const size_t listed = Listing(HitSetFileSet).size();
        const uint16_t counter = TemporaryIdCounter;

        std::vector<int> made;
        // CreateKeyIndex(12, 0, 0) and CreateKeyIndex(0, 1, 0) are the text-keyed hit sets. Only
        // these fail when the default table is absent.
        for (const int id : {CreateKeyIndex(12, 0, 0), CreateKeyIndex(0, 1, 0)}) {
            if (!c.present) {
                EXPECT_EQ(-1, id);
                EXPECT_EQ(9, LastIndexFileError);
                continue;
            }
            ASSERT_GE(id, 1152);
            made.push_back(id);
            IndexDesc d;
            ASSERT_EQ(0, LoadIndexDesc(id, &d));
            EXPECT_EQ(c.defaultTable, d.sortTable);
            IndexKey k = {};
            std::memcpy(k.bytes, "\x70\x71", 2);
            const RecordId r = Rid(3);
            IndexData v = {};
            std::memcpy(v.bytes, r.bytes, 6);
            EXPECT_EQ(1, UpdateDerivedKey(&d, &v, &k, 1));
            EXPECT_EQ(1u, IndexEntryCount(id));
        }
        // A refused text hit set leaves no trace: the listing size and TemporaryIdCounter are
        // unchanged.
        if (!c.present) {
            // Nothing defined, no id used up.
            EXPECT_EQ(listed, Listing(HitSetFileSet).size());
            EXPECT_EQ(counter, TemporaryIdCounter);
        }
        // A hit set keyed by RecordId does not collate: made either way.
        const int byRecord = CreateKeyIndex(0, 0, 0);
        ASSERT_GE(byRecord, 1152);
        made.push_back(byRecord);
        const RecordId r = Rid(8);
        EXPECT_EQ(1, AddRecordKeyById(byRecord, &r, nullptr));
        EXPECT_EQ(1u, IndexEntryCount(byRecord));
        EXPECT_EQ(listed + made.size(), Listing(HitSetFileSet).size());
        // Deleting every hit set made in this case keeps later cases' listing counts comparable.
        for (const int id : made)
            EXPECT_EQ(0, DeleteTempIndex(id));
    }
}

TEST_F(EntryTest, KeysCompareInTheIndexOrder)
{
    const int set = OpenIndexFile(dir_.file("ix.ndx").c_str(), "t", 0, 1);
    ASSERT_EQ(2, set);
    // DefineKey gives id 3 to key type 0x0302 on set 2.
    ASSERT_EQ(3, DefineKey(set, 3, 0x0302, 0x0A06, 65535, 0, 0, 0));
    IndexKey a = {}, b = {};
    // -5 is stored as 0xFFFB (little endian FB FF). A byte-wise compare would put it above 4 (04
    // 00), so the expected order shows this key type compares as a signed number.
    StoreLe16(a.bytes, static_cast<uint16_t>(-5));
    StoreLe16(b.bytes, 4);
    EXPECT_LT(CompareKeysById(3, &a, &b), 0);
    EXPECT_GT(CompareKeysById(3, &b, &a), 0);
    EXPECT_EQ(0, CompareKeysById(3, &a, &a));
}

TEST_F(EntryTest, FormatNumbersAndDerivedTexts)
{
    struct Case {
        uint16_t in, out;
    } cases[] = {{0x01FF, 0}, {0x7FFF, 0}, {0x81FF, 0x81FF}, {0x0200, 0x0200}, {0, 0}, {0x11FF, 0}, {5, 5}};
    for (const Case &c : cases)
        EXPECT_EQ(c.out, KeyFormatNumber(c.in)) << c.in;

    const int t = CreateKeyIndex(12, 0, 0);
    const int u = CreateKeyIndex(0, 1, 0);
    IndexDesc dt, du, dr;
    ASSERT_EQ(0, LoadIndexDesc(t, &dt));
    ASSERT_EQ(0, LoadIndexDesc(u, &du));
    EXPECT_EQ(0x4100, dt.keyType);
    EXPECT_EQ(24, dt.flags);
    EXPECT_EQ(12, dt.displayFormat);
    EXPECT_EQ(0x4100, du.keyType);
    // A hit set keyed by RecordId, used to show its derived text is just the record id.
    ASSERT_EQ(0, LoadIndexDesc(CreateKeyIndex(0, 0, 0), &dr));

    const RecordId r = Rid(0x123456, 41);
    IndexKey k;
    DerivedKeyText(&dr, &r, &k);
    // The key is the 6 record-id bytes followed by 122 zero bytes, filling all 128.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.bytes), 6) + std::string(122, '\0'),
              std::string(reinterpret_cast<const char *>(k.bytes), 128));
    // With no text source the derived key is all zero.
    DerivedTextSource = nullptr;
    DerivedKeyText(&dt, &r, &k);
    EXPECT_EQ(std::string(128, '\0'), std::string(reinterpret_cast<const char *>(k.bytes), 128));
    DerivedTextSource = FixedText;
    const std::string longText(300, 'q');
    TestText = longText.c_str();
    DerivedKeyText(&dt, &r, &k);
    // A 300-character text is cut to 127 characters and terminated, so it fits the 128-byte key.
    EXPECT_EQ(std::string(127, 'q') + '\0', std::string(reinterpret_cast<const char *>(k.bytes), 128));
}

TEST_F(EntryTest, FlushLeavesTheHitSetHeaderAndShutdownClosesAll)
{
    const int a = CreateKeyIndex(0, 0, 0);
    const RecordId r = Rid(1);
    ASSERT_EQ(1, AddRecordKeyById(a, &r, nullptr));
    ASSERT_EQ(0, FlushAllIndexFiles());
    // The page is written, the header (page count, catalogue) is not.
    const std::string bytes = ReadFileBytes(dir_.file("hs.tth"));
    // The file is at least 1024 bytes plus 2048, which covers the header and the written page.
    ASSERT_GE(bytes.size(), 1024u + 2048u);
    // After the flush these 4 header bytes are still zero. Only ShutdownIndexFiles writes them, as
    // the check after it shows.
    EXPECT_EQ(std::string(4, '\0'), bytes.substr(kAllocHeaderOffset + 8, 4));
    ASSERT_EQ(0, ShutdownIndexFiles());
    EXPECT_EQ(-1, HitSetFileSet);
    EXPECT_EQ(0, IndexSetCount());
    EXPECT_NE(std::string(4, '\0'), ReadFileBytes(dir_.file("hs.tth")).substr(kAllocHeaderOffset + 8, 4));
}

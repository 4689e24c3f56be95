// Index files with companions, key definitions in the catalogues, checks
// after an open, and the catalogue ids of reopened files.
#include <gtest/gtest.h>

#include <string>

#include "ndx/it_add.h"
#include "ndx/it_set.h"
#include "files_fixture.h"

namespace {

// Each int becomes one char holding its low byte, so 0xFF is stored as the byte 255, matching the
// raw catalogue bytes compared below.
std::string Bytes(std::initializer_list<int> v)
{
    std::string s;
    for (int b : v)
        s.push_back(static_cast<char>(b));
    return s;
}

// Starts at -1, which the tests read as "id not registered"; otherwise it is the set index the
// registry holds for the id under its class.
int SetOfId(int id)
{
    int32_t set = -1;
    LookupIndexId(IndexIdClass(id), id, &set);
    return set;
}

// 0xFFFFFFFF marks a failed descriptor load, so a missing index is never mistaken for an empty one
// with count 0.
uint32_t IndexEntryCountOf(int id)
{
    IndexDesc d;
    return LoadIndexDesc(id, &d) == 0 ? d.entryCount : 0xFFFFFFFF;
}

} // namespace

// Opening with a companion puts the companion first (set 0) and the file at set 1; defining user
// index 3 also defines its list index 515 (3 + 512) in the companion.
TEST_F(FilesTest, UserIndexIsListedInTheFileAndItsCompanionInThePosFile)
{
    const std::string path = dir_.file("ix.ndx");
    const int set = OpenIndexFile(path.c_str(), "Zandrix indexfile", 0, 1);
    ASSERT_EQ(1, set);
    EXPECT_EQ(0, IndexSetAt(1)->companion);
    EXPECT_EQ(-1, IndexSetAt(0)->companion);
    EXPECT_EQ(3, DefineKey(set, 3, 0x4100, 0x0A06, 65535, 0, 1, 0));
    EXPECT_EQ(1, SetOfId(3));
    EXPECT_EQ(0, SetOfId(515));

    // id, flags, key, data, word, 0, sort, format, root, count, set, state,
    // three zero bytes, depth, fixed entry size, four zero bytes.
    const std::string user = Bytes({3, 0, 1, 0x00, 0x41, 0x06, 0x0A, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0,
                                    0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // 515 stored little-endian as 3, 2 with flags 0, key type 0x0504, data 0x0A06 and fixed entry
    // size 13, where the user entry has flags 1 and key type 0x4100.
    const std::string list = Bytes({3, 2, 0, 0x04, 0x05, 0x06, 0x0A, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0,
                                    0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0});
    // Each catalogue lists exactly one descriptor: the user index in the main file, its list index
    // in the companion.
    std::map<int, std::string> main = Listing(1), pos = Listing(0);
    ASSERT_EQ(1u, main.size());
    ASSERT_EQ(1u, pos.size());
    EXPECT_EQ(user, main[3]);
    EXPECT_EQ(list, pos[515]);

    // Flushing and closing first makes the headers reach the disk, so both files carry the
    // signature at offset 0 and 0x1A at offset 126.
    ASSERT_EQ(0, FlushIndexFiles(-1));
    ASSERT_EQ(0, CloseIndexFiles(-1));
    for (const std::string &p : {path, dir_.file("ix.pos")}) {
        EXPECT_EQ("Zandrix indexfile", FileAt(p, 0, 17));
        EXPECT_EQ('\x1A', FileAt(p, 126, 1)[0]);
    }

    // Reopened: nothing is registered until checked.
    ASSERT_EQ(1, OpenIndexFile(path.c_str(), nullptr, 1, 1));
    EXPECT_EQ(-1, SetOfId(3));
    // Checking key 3 registers it and its companion 515 together, and sets the overflow-list index
    // to 515.
    EXPECT_EQ(3, CheckKey(1, 3));
    EXPECT_EQ(1, SetOfId(3));
    EXPECT_EQ(0, SetOfId(515));
    IndexDesc d;
    ASSERT_EQ(0, LoadIndexDesc(3, &d));
    EXPECT_EQ(0x4100, d.keyType);
    EXPECT_EQ(1, d.flags);
    EXPECT_EQ(515, OverflowListIndex.id);
    // An id absent from the catalogue is refused with error 9.
    EXPECT_EQ(-1, CheckKey(1, 4));
    EXPECT_EQ(9, LastIndexFileError);
    int count = -1;
    // Checking the companion set counts its one stored key, 515.
    EXPECT_EQ(0, CheckSetKeys(0, &count));
    EXPECT_EQ(1, count);
}

TEST_F(FilesTest, OneFileUnderTwoSpellingsIsOneSet)
{
    const std::string path = dir_.file("ix.ndx");
    ASSERT_EQ(1, OpenIndexFile(path.c_str(), "t", 0, 1));
    const std::string other = dir_.path() + "/./ix.ndx";
    // The "/./" spelling resolves to the same file, so set 1 is returned and no set is added; the
    // count of 2 is still the file and its companion.
    EXPECT_EQ(1, OpenIndexFile(other.c_str(), "t", 1, 1));
    EXPECT_EQ(2, IndexSetCount());
    // A name without an extension gets ".pos" for its companion.
    const std::string bare = dir_.file("plain");
    // A new file after sets 0 and 1 gets set 3, with its companion taking set 2.
    ASSERT_EQ(3, OpenIndexFile(bare.c_str(), "t", 0, 1));
    EXPECT_EQ(2, IndexSetAt(3)->companion);
    EXPECT_EQ(dir_.file("plain.pos"), IndexFileRecOfSet(2, 0)->path);
}

TEST_F(FilesTest, TemporaryIdsAreTakenInOrderSkippingDefinedOnes)
{
    const int set = OpenIndexFile(dir_.file("h.tth").c_str(), "t", 0, 0);
    ASSERT_EQ(0, set);
    EXPECT_EQ(1152, DefineKey(set, 65535, 0x0A06, 0x0A06, 65535, 0, 9, 0));
    EXPECT_EQ(1153, DefineKey(set, 65535, 0x0A06, 0x0A06, 65535, 0, 9, 0));
    // An explicit free id 1155 is taken as asked; the next automatic id fills 1154 and the one
    // after skips the now-used 1155 to 1156.
    EXPECT_EQ(1154 + 1, DefineKey(set, 1155, 0x0A06, 0x0A06, 65535, 0, 9, 0));
    EXPECT_EQ(1154, DefineKey(set, 65535, 0x0A06, 0x0A06, 65535, 0, 9, 0));
    EXPECT_EQ(1156, DefineKey(set, 65535, 0x0A06, 0x0A06, 65535, 0, 9, 0));
    // A defined id, and a catalogue id, are refused.
    EXPECT_EQ(-1, DefineKey(set, 1153, 0x0A06, 0x0A06, 65535, 0, 9, 0));
    EXPECT_EQ(14, LastIndexFileError);
    EXPECT_EQ(-1, DefineKey(set, 1024, 0x0302, 0x0A28, 65535, 0, 1, 0));
    EXPECT_EQ(14, LastIndexFileError);
    EXPECT_EQ(-1, DefineKey(7, 65535, 0x0A06, 0x0A06, 65535, 0, 9, 0));
    EXPECT_EQ(9, LastIndexFileError);

    // The counter wraps from 32752 to 1152 and goes on past the ids in use.
    TemporaryIdCounter = 32752;
    // 32752 is still handed out; the next request wraps to 1152, skips 1152–1156 which are in use,
    // takes 1157 and leaves the counter at 1158.
    EXPECT_EQ(32752, DefineKey(set, 65535, 0x0A06, 0x0A06, 65535, 0, 9, 0));
    EXPECT_EQ(1157, DefineKey(set, 65535, 0x0A06, 0x0A06, 65535, 0, 9, 0));
    EXPECT_EQ(1158, TemporaryIdCounter);

    IndexSet *s = IndexSetAt(set);
    int out = 0;
    uint8_t stored[kIndexDescBytes];
    // A taken id returns 14 and copies the stored descriptor into stored, whose first two bytes
    // repeat the id.
    EXPECT_EQ(14, AllocateKeyNumber(s, 1152, &out, stored));
    EXPECT_EQ(1152, LoadLe16(stored));
    EXPECT_EQ(9, AllocateKeyNumber(s, 2000, &out, nullptr));
    EXPECT_EQ(14, AllocateKeyNumber(s, 1024, &out, nullptr));
    EXPECT_EQ(9, AllocateKeyNumber(s, 1025, &out, nullptr));
    // 65535 asks for an automatic id: the call returns 15 and puts the counter's next value, 1158,
    // in out.
    EXPECT_EQ(15, AllocateKeyNumber(s, 65535, &out, nullptr));
    EXPECT_EQ(1158, out);
}

TEST_F(FilesTest, DefinitionsAreCheckedAgainstTheEntryLimits)
{
    const int set = OpenIndexFile(dir_.file("h.tth").c_str(), "t", 0, 0);
    ASSERT_EQ(0, set);
    struct Case {
        uint16_t key, data;
        uint8_t flags;
        int ok;
    } cases[] = {
        {0x4280, 0x0A28, 8, 1},  // 3 + 128 + 40 = 171 bytes
        {0x4281, 0x0A06, 8, 0},  // fixed text of 129
        {0x0181, 0x0A06, 8, 0},  // any type of 129 bytes
        {0x427A, 0x0A06, 12, 1}, // 122 with the record suffix
        {0x427B, 0x0A06, 12, 0},
        {0x0A06, 0x0A29, 8, 0},  // data of 41 bytes
        {0x4100, 0x0A28, 8, 1},
    };
    // An accepted definition gets a temporary id of at least 1152; a refused one returns -1 with
    // error 10.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const int id = DefineKey(set, 65535, c.key, c.data, 65535, 0, c.flags, 0);
        if (c.ok) {
            EXPECT_GE(id, 1152);
        } else {
            EXPECT_EQ(-1, id);
            EXPECT_EQ(10, LastIndexFileError);
        }
    }
}

TEST_F(FilesTest, MultiValuedIndexesAreUniqueWithListData)
{
    const int set = OpenIndexFile(dir_.file("ix.ndx").c_str(), "t", 0, 1);
    // Flag 2 comes back stored as 3, the data type widens from 0x0A06 to 0x0A08, and the word 77
    // is kept as given.
    ASSERT_EQ(1, DefineKey(set, 1, 0x4100, 0x0A06, 65535, 0, 2, 77));
    IndexDesc d;
    ASSERT_EQ(0, LoadIndexDesc(1, &d));
    EXPECT_EQ(0x0A08, d.dataType);
    EXPECT_EQ(3, d.flags);
    EXPECT_EQ(77, d.word);
    // The companion keeps the data type asked for.
    std::map<int, std::string> pos = Listing(0);
    ASSERT_EQ(1u, pos.count(513));
    // Bytes 5–6 of the companion's stored descriptor hold the data type, 0x0A06 little-endian.
    EXPECT_EQ(Bytes({0x06, 0x0A}), pos[513].substr(5, 2));
}

TEST_F(FilesTest, FailedCompanionDefinitionLeavesNothingBehind)
{
    // A file without companion cannot hold user indexes.
    const int set = OpenIndexFile(dir_.file("solo.ndx").c_str(), "t", 0, 0);
    ASSERT_EQ(0, set);
    EXPECT_EQ(-1, DefineKey(set, 3, 0x4100, 0x0A06, 65535, 0, 0, 0));
    EXPECT_EQ(9, LastIndexFileError);
    EXPECT_EQ(-1, SetOfId(3));
    EXPECT_TRUE(Listing(set).empty());
    // The companion set's own failure (an id already there) undoes too.
    const int ix = OpenIndexFile(dir_.file("ix.ndx").c_str(), "t", 0, 1);
    ASSERT_EQ(2, ix);
    ASSERT_EQ(1152, DefineKey(1, 65535, 0x0A06, 0x0A06, 65535, 0, 9, 0));
    // Taking 516 (4 + 512) in ix's companion, set 1, makes the companion half of defining index 4
    // fail.
    ASSERT_EQ(516, DefineKey(1, 516, 0x0504, 0x0A06, 65535, 0, 0, 0));
    EXPECT_EQ(-1, DefineKey(ix, 4, 0x4100, 0x0A06, 65535, 0, 0, 0));
    EXPECT_EQ(14, LastIndexFileError);
    // The rollback leaves id 4 unregistered and ix's catalogue empty, even though its own half
    // could have been written.
    EXPECT_EQ(-1, SetOfId(4));
    EXPECT_TRUE(Listing(ix).empty());
}

TEST_F(FilesTest, ReopenedFilesGetDistinctCatalogueIds)
{
    // x and y stored with 1024 and 1025, z alone with 1024.
    ASSERT_EQ(0, OpenIndexFile(dir_.file("x.ndx").c_str(), "t", 0, 0));
    ASSERT_EQ(1, OpenIndexFile(dir_.file("y.ndx").c_str(), "t", 0, 0));
    ASSERT_EQ(0, CloseIndexFiles(-1));
    ASSERT_EQ(0, OpenIndexFile(dir_.file("z.ndx").c_str(), "t", 0, 0));
    ASSERT_EQ(0, CloseIndexFiles(-1));
    ASSERT_EQ(0, OpenIndexFile(dir_.file("y.ndx").c_str(), "t", 1, 0));
    ASSERT_EQ(1, OpenIndexFile(dir_.file("x.ndx").c_str(), "t", 1, 0));
    ASSERT_EQ(2, OpenIndexFile(dir_.file("z.ndx").c_str(), "t", 1, 0));
    // Reopened in the order y, x, z: y keeps 1025 and x keeps 1024, so z, also stored with 1024,
    // must get another id that is still registered to set 2.
    const int a = IndexSetAt(0)->catalogue.id, b = IndexSetAt(1)->catalogue.id, c = IndexSetAt(2)->catalogue.id;
    EXPECT_EQ(1025, a);
    EXPECT_EQ(1024, b);
    EXPECT_NE(a, c);
    EXPECT_NE(b, c);
    EXPECT_EQ(2, SetOfId(c));
}

TEST_F(FilesTest, FlushWritesHeadersAndCloseEmptiesEverything)
{
    const std::string path = dir_.file("ix.ndx");
    ASSERT_EQ(1, OpenIndexFile(path.c_str(), "t", 0, 1));
    ASSERT_EQ(3, DefineKey(1, 3, 0x0604, 0x0A06, 65535, 0, 0, 0));
    IndexDesc d;
    ASSERT_EQ(0, LoadIndexDesc(3, &d));
    // 400 keys (multiples of 7) fill more than one page, so the flush must write pages as well as
    // the header.
    for (uint32_t i = 0; i < 400; ++i) {
        IndexKey k = {};
        StoreLe32(k.bytes, i * 7);
        IndexData v = {};
        StoreLe24(v.bytes, i + 1);
        ASSERT_EQ(0, IndexInsert(&d, &v, &k));
    }
    // The hit-set file's header is left out of the flush.
    ASSERT_EQ(0, FlushIndexFiles(-1));
    const std::string flushed = ReadFileBytes(path);
    EXPECT_GT(flushed.size(), 1024u + 2048u);
    // Set by hand so the test shows the close resetting it to -1.
    HitSetFileSet = 1;
    ASSERT_EQ(0, CloseIndexFiles(-1));
    EXPECT_EQ(-1, HitSetFileSet);
    EXPECT_EQ(0, IndexSetCount());
    EXPECT_FALSE(PageCacheReady());
    EXPECT_EQ(-1, SetOfId(3));
    // The close after the flush leaves the file byte for byte as flushed.
    EXPECT_EQ(flushed, ReadFileBytes(path));

    ASSERT_EQ(1, OpenIndexFile(path.c_str(), nullptr, 1, 1));
    int count = 0;
    // Checking set 1 after reopening registers index 3 again, and its stored count of 400 is read
    // back.
    ASSERT_EQ(0, CheckSetKeys(1, &count));
    EXPECT_EQ(1, count);
    EXPECT_EQ(400u, IndexEntryCountOf(3));
}

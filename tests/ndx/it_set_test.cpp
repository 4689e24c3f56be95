// Index sets: filling a set for an open file, catalogue ids, finding sets.
#include "ndx_fixture.h"

namespace {

// A file created alone, as set 0: its header holds catalogue id 1024.
void CreateAlone(NdxTest *t, const std::string &path, int16_t *set)
{
    ASSERT_EQ(0, OpenIndexSet(path.c_str(), "x", 0, -1, set));
    ASSERT_EQ(0, IndexFileFlush(IndexSetAt(*set)->fileEntry, &IndexSetAt(*set)->catalogue));
    ASSERT_EQ(0, CloseAllIndexSets());
    (void)t;
}

TEST_F(NdxTest, OpenedCataloguesGetDistinctIds)
{
    int16_t s;
    CreateAlone(this, dir_.file("a.ndx"), &s);
    CreateAlone(this, dir_.file("b.ndx"), &s);
    CreateAlone(this, dir_.file("c.ndx"), &s);
    // All three headers hold 1024, yet opened side by side the files get 1024, 1025 and 1026, so
    // no two open catalogues share an id.
    const int16_t a = Set(dir_.file("a.ndx"), 1);
    const int16_t b = Set(dir_.file("b.ndx"), 1);
    const int16_t c = Set(dir_.file("c.ndx"), 1);
    EXPECT_EQ(1024, Cat(a)->id);
    EXPECT_EQ(1025, Cat(b)->id);
    EXPECT_EQ(1026, Cat(c)->id);
    IndexSet *found = nullptr;
    // Set -1 makes the search go by catalogue id.
    ASSERT_EQ(0, FindIndexSet(-1, 1025, &found));
    EXPECT_EQ(b, found->fileEntry);
    EXPECT_EQ(Cat(b), &found->catalogue);
    EXPECT_EQ(Rec(b), IndexFileRecOfSet(-1, 1025));
    EXPECT_EQ(nullptr, IndexFileRecOfSet(-1, 1027));
    EXPECT_EQ(9, FindIndexSet(-1, 1027, &found));
    EXPECT_EQ(nullptr, found);
    // Set 7 is not open, so a search by set number fails with 9 too.
    EXPECT_EQ(9, FindIndexSet(7, 0, &found));
}

TEST_F(NdxTest, FillIndexSetForAFileOpenedByTheCaller)
{
    int16_t s;
    CreateAlone(this, dir_.file("f.ndx"), &s);
    // The cache is set up by hand because the file is opened without OpenIndexSet.
    ASSERT_EQ(0, SetUpPageCache());
    IndexDesc cat;
    int slot = -1;
    ASSERT_EQ(0, IndexFileOpen(dir_.file("f.ndx").c_str(), &cat, &slot));
    int16_t set = -1;
    // Mode 1 with the catalogue just read and companion 3; the set takes the file's slot number.
    ASSERT_EQ(0, FillIndexSet(slot, 1, &cat, 3, &set));
    EXPECT_EQ(slot, set);
    EXPECT_EQ(3, IndexSetAt(set)->companion);
    EXPECT_EQ(set, Cat(set)->setNumber);
    EXPECT_EQ(45u, Cat(set)->fixedEntrySize);
    int16_t twice = -1;
    EXPECT_EQ(7, FillIndexSet(slot, 1, &cat, -1, &twice)); // its set is in use
    EXPECT_EQ(7, FillIndexSet(slot + 1, 1, &cat, -1, &twice));
    EXPECT_EQ(-1, twice);

    // Create mode: the catalogue stays undefined until the caller defines it.
    int slot2 = -1;
    ASSERT_EQ(0, IndexFileCreate(dir_.file("g.ndx").c_str(), "g", -1, 2047, &slot2));
    int16_t set2 = -1;
    // Create mode with no catalogue leaves the id at -1.
    ASSERT_EQ(0, FillIndexSet(slot2, 0, nullptr, -1, &set2));
    EXPECT_EQ(-1, Cat(set2)->id);
    ASSERT_EQ(0, DefineSetCatalogue(set2));
    // The id becomes 1024 + set and is marked dirty, so the header is due to be written.
    EXPECT_EQ(1024 + set2, Cat(set2)->id);
    EXPECT_TRUE(Cat(set2)->state & kStateDirty);
    PageHandle h;
    EXPECT_EQ(1u, NewPage(Cat(set2), &h));
}

TEST_F(NdxTest, SetsAreStableWhileTheArrayGrows)
{
    const int16_t first = Set(dir_.file("0.ndx"));
    IndexSet *s0 = IndexSetAt(first);
    IndexFileRec *r0 = Rec(first);
    for (int i = 1; i < 20; ++i)
        ASSERT_EQ(i, Set(dir_.file(std::to_string(i) + ".ndx")));
    // Growing to 20 sets moves neither the set nor its file record, so pointers kept by callers
    // stay valid.
    EXPECT_EQ(s0, IndexSetAt(first));
    EXPECT_EQ(r0, Rec(first));
    EXPECT_EQ(20, IndexSetCount());
    ASSERT_EQ(0, CloseIndexSet(19));
    // Closing the last set shrinks the count; closing set 5 below leaves a hole, and the count
    // stays 19.
    EXPECT_EQ(19, IndexSetCount());
    ASSERT_EQ(0, CloseIndexSet(5));
    EXPECT_EQ(19, IndexSetCount());
    // The free number is used again, for the file and its set alike.
    EXPECT_EQ(5, Set(dir_.file("again.ndx")));
    // Closing a set number that was never opened gives 7.
    EXPECT_EQ(7, CloseIndexSet(40));
}

} // namespace

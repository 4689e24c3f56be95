// Index file format: header bytes, registry, open and create failures.
#include "ndx_fixture.h"

#include <cstring>
#include <sys/wait.h>

namespace {

std::string Bytes(const std::string &s, size_t at, size_t n) { return s.substr(at, n); }

// The expected file is 1024 zero bytes with only the title copied at the start, a 0x1A byte at 126
// and the 17 allocation bytes at 163. The test compares the whole file, so any other byte the
// create writes fails it.
TEST_F(NdxTest, NewFileIsTheHeaderOnly)
{
    const std::string path = dir_.file("a.ndx");
    int slot = -1;
    ASSERT_EQ(0, IndexFileCreate(path.c_str(), "Teszt", -1, 2047, &slot));
    ASSERT_EQ(0, IndexFileClose(slot, nullptr));
    const std::string f = ReadFileBytes(path);
    ASSERT_EQ(1024u, f.size());
    std::string expected(1024, '\0');
    std::memcpy(&expected[0], "Teszt", 5);
    expected[126] = 0x1A;
    const unsigned char alloc[17] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0xFF, 0xFF, 0};
    std::memcpy(&expected[163], alloc, 17);
    EXPECT_EQ(expected, f);
}

// With a 200-byte title, only the first 124 bytes are stored. Bytes 124 and 125 stay zero, so the
// 0x1A at 126 still follows them.
TEST_F(NdxTest, LongTitleKeeps124Bytes)
{
    const std::string path = dir_.file("t.ndx");
    const std::string title(200, 'x');
    int slot = -1;
    ASSERT_EQ(0, IndexFileCreate(path.c_str(), title.c_str(), -1, 2047, &slot));
    ASSERT_EQ(0, IndexFileClose(slot, nullptr));
    const std::string f = ReadFileBytes(path);
    EXPECT_EQ(std::string(124, 'x'), Bytes(f, 0, 124));
    EXPECT_EQ(std::string(2, '\0'), Bytes(f, 124, 2));
    EXPECT_EQ('\x1A', f[126]);
}

// Slot starts at 5 so the test can see the failing create reset it to -1. Code 4 comes with no
// file on disk and no registry entry.
TEST_F(NdxTest, BodySizeTooLargeCreatesNothing)
{
    const std::string path = dir_.file("big.ndx");
    int slot = 5;
    EXPECT_EQ(4, IndexFileCreate(path.c_str(), "x", -1, 32001, &slot));
    EXPECT_EQ(-1, slot);
    EXPECT_EQ("", ReadFileBytes(path));
    EXPECT_EQ(0, IndexRegistrySize());
}

} // namespace

namespace {

TEST_F(NdxTest, FreeListIsLastInFirstOut)
{
    const std::string path = dir_.file("f.ndx");
    const int16_t set = Set(path);
    IndexDesc *cat = Cat(set);
    // Each NewPage on a fresh file extends it, so pages come out as 1 to 10 in order.
    for (uint32_t want = 1; want <= 10; ++want) {
        PageHandle h;
        ASSERT_EQ(want, NewPage(cat, &h));
    }
    // Freeing 7 and then 9 makes 9 the head: last freed, first given out.
    FreePage(cat, 7);
    FreePage(cat, 9);
    FlushAll();
    const std::string head = FileAt(path, 163, 12);
    EXPECT_EQ(std::string("\x09\x00\x00\x00\x02\x00\x00\x00\x0A\x00\x00\x00", 12), head);
    // Freed page 9 carries the free tag and a link back to page 7, with the rest of its 2048 bytes
    // zero. Page 7, the last free page, carries the tag and the end link.
    std::string page9 = FileAt(path, PageAt(9), 2048);
    EXPECT_EQ(std::string("\xFE\x07\x00\x00\x00", 5), page9.substr(0, 5));
    EXPECT_EQ(std::string(2043, '\0'), page9.substr(5));
    EXPECT_EQ(std::string("\xFE\xFF\xFF\xFF\x00", 5), FileAt(path, PageAt(7), 5));

    // Page 9 is still in the cache: allocating it reads no disk, so a
    // damaged copy on disk does not matter.
    PokeFile(path, PageAt(9), std::string("\xFF", 1));
    PageHandle a, b;
    // Allocation takes the head 9, then 7, before growing, so the page count stays at 10 and the
    // list ends empty.
    EXPECT_EQ(9u, NewPage(cat, &a));
    EXPECT_EQ(7u, NewPage(cat, &b));
    EXPECT_EQ(10u, Rec(set)->alloc.pageCount);
    EXPECT_EQ(kNoPage, Rec(set)->alloc.freeHead);
    EXPECT_EQ(0u, Rec(set)->alloc.freeCount);
    // A new page is an empty index page.
    EXPECT_EQ(0xFF, PageTag(a.page));
    EXPECT_EQ(0, PageCount(a.page));
    EXPECT_EQ(2040, PageFree(a.page));
    EXPECT_EQ(0u, PageP0(a.page));
    PageHandle c;
    // With the list empty, the next page grows the file to 11 and marks the record as grown.
    // FlushAll must clear that flag and the header's dirty bit.
    EXPECT_EQ(11u, NewPage(cat, &c));
    EXPECT_TRUE(Rec(set)->syncNeed & kSyncGrown);
    FlushAll();
    EXPECT_EQ(0u, Rec(set)->syncNeed);
    EXPECT_EQ(0u, Rec(set)->headerState & kStateDirty);
    // The file is the 1024-byte header plus eleven 2048-byte pages: 1024 + 11 * 2048 = 23552
    // bytes.
    EXPECT_EQ(1024u + 11 * 2048, ReadFileBytes(path).size());
}

class FreeListDamage : public NdxTest, public ::testing::WithParamInterface<std::string> {};

// On a cold cache the head's tag and link come from the file; a head that
// is not a free page, or whose link leads nowhere, empties the list.
TEST_P(FreeListDamage, HeadThatIsNotUsableEmptiesTheList)
{
    const std::string path = dir_.file("d.ndx");
    int16_t set = Set(path);
    for (int i = 0; i < 10; ++i) {
        PageHandle h;
        NewPage(Cat(set), &h);
    }
    FreePage(Cat(set), 7);
    FreePage(Cat(set), 9);
    FlushAll();
    ASSERT_EQ(0, CloseAllIndexSets());
    // The damage goes straight into the file after every set is closed, so reopening reads page
    // 9's head from disk.
    PokeFile(path, PageAt(9), GetParam());
    set = Set(path, 1);
    PageHandle h;
    // The damaged head cannot be followed, so the allocator drops the whole list. It grows the
    // file from 10 pages to 11 instead of using page 9 or 7.
    EXPECT_EQ(11u, NewPage(Cat(set), &h));
    EXPECT_EQ(kNoPage, Rec(set)->alloc.freeHead);
    EXPECT_EQ(0u, Rec(set)->alloc.freeCount);
    EXPECT_EQ(11u, Rec(set)->alloc.pageCount);
}

INSTANTIATE_TEST_SUITE_P(Heads, FreeListDamage,
                         ::testing::Values(std::string("\xFF", 1),                      // tagged as index page
                                           std::string("\xFE\x0B\x00\x00\x00", 5),      // link above the count
                                           std::string("\xFE\x00\x00\x00\x00", 5),      // link 0
                                           std::string("\xFE\x09\x00\x00\x00", 5)));    // link to itself

TEST_F(NdxTest, PageTaggedFreeOrOutsideTheFileIsNotAvailable)
{
    const std::string path = dir_.file("p.ndx");
    int16_t set = Set(path);
    for (int i = 0; i < 3; ++i) {
        PageHandle h;
        NewPage(Cat(set), &h);
    }
    FreePage(Cat(set), 2);
    FlushAll();
    // From the cache: the freed slot is not an index page.
    PageHandle h;
    uint32_t pg = 2;
    // Code 11 means the page is not a usable index page. The freed page 2 is refused both while it
    // is still cached and after a reopen reads its tag from the file.
    EXPECT_EQ(11, GetIndexPage(Cat(set), &pg, &h, nullptr, nullptr, 0));
    ASSERT_EQ(0, CloseAllIndexSets());
    set = Set(path, 1);
    // From the file.
    EXPECT_EQ(11, GetIndexPage(Cat(set), &pg, &h, nullptr, nullptr, 0));
    // A refused page leaves the handle holding nothing.
    EXPECT_FALSE(h.Held());
    // Page 0 and pages above the count: no I/O at all, the file position
    // stays where it was put.
    const FileHandle fh = Rec(set)->handle;
    // The file position is parked at 77 first. If it is still 77 afterwards, none of the bad page
    // numbers caused a seek or read.
    ASSERT_EQ(77, FileSeek(fh, 77, 0));
    // 0 is never a page, 4 is one above the count of 3, and 0xFFFFFF is far beyond it.
    for (uint32_t bad : {0u, 4u, 0xFFFFFFu}) {
        pg = bad;
        EXPECT_EQ(11, GetIndexPage(Cat(set), &pg, &h, nullptr, nullptr, 0)) << bad;
    }
    EXPECT_EQ(77, FileSeek(fh, 0, 1));
    pg = 3;
    // Page 3 was never freed, so it still loads.
    EXPECT_EQ(0, GetIndexPage(Cat(set), &pg, &h, nullptr, nullptr, 0));
}

TEST_F(NdxTest, OnePathOneEntry)
{
    const std::string path = dir_.file("same.ndx");
    // The same file reached by its plain name, through a symlink, or through a "./" step maps to
    // one registry entry and one set.
    const int16_t a = Set(path);
    const int16_t b = Set(path, 1);
    ASSERT_EQ(0, ::symlink(path.c_str(), dir_.file("link.ndx").c_str()));
    const int16_t c = Set(dir_.file("link.ndx"), 1);
    const int16_t d = Set(dir_.path() + "/./same.ndx", 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a, d);
    EXPECT_EQ(1, IndexRegistrySize());
    EXPECT_EQ(1, IndexSetCount());
    // The registry itself shares an entry too, and refuses to create over
    // an open file.
    FlushAll();
    IndexDesc cat;
    int slot = -1;
    EXPECT_EQ(0, IndexFileOpen(dir_.file("link.ndx").c_str(), &cat, &slot));
    EXPECT_EQ(a, slot);
    // Creating over a file that is already open is refused with 2, and the slot comes back as -1.
    EXPECT_EQ(2, IndexFileCreate(path.c_str(), "x", -1, 2047, &slot));
    EXPECT_EQ(-1, slot);
    EXPECT_EQ(1, IndexRegistrySize());
}

TEST_F(NdxTest, PathsThatDoNotFitAreRefused)
{
    // The directory, a slash and enough 'n's add up to 253 characters. That name is refused, while
    // its first 251 characters are accepted.
    std::string longName = dir_.path() + "/" + std::string(252 - dir_.path().size(), 'n');
    ASSERT_EQ(253u, longName.size());
    int slot = 0;
    EXPECT_EQ(2, IndexFileCreate(longName.c_str(), "x", -1, 2047, &slot));
    EXPECT_EQ("", ReadFileBytes(longName));
    const std::string fits = longName.substr(0, 251);
    EXPECT_EQ(0, IndexFileCreate(fits.c_str(), "x", -1, 2047, &slot));
    EXPECT_EQ(0, IndexFileClose(slot, nullptr));
    IndexDesc cat;
    // An empty path fails like a missing file and adds no entry.
    EXPECT_EQ(2, IndexFileOpen("", &cat, &slot));
    EXPECT_EQ(0, IndexRegistrySize());
}

TEST_F(NdxTest, FailedOpenIsUndone)
{
    IndexDesc cat;
    int slot = 0;
    EXPECT_EQ(2, IndexFileOpen(dir_.file("missing.ndx").c_str(), &cat, &slot));
    EXPECT_EQ(-1, slot);
    // A header of another page size, and one too short to read.
    const std::string bad = dir_.file("bad.ndx");
    // 1023 writes a header for another page size than the 2047 the opens expect, so opening it
    // fails with 2.
    ASSERT_EQ(0, IndexFileCreate(bad.c_str(), "x", -1, 1023, &slot));
    ASSERT_EQ(0, IndexFileClose(slot, nullptr));
    EXPECT_EQ(2, IndexFileOpen(bad.c_str(), &cat, &slot));
    EXPECT_EQ(-1, slot);
    const std::string shortFile = dir_.write("short.ndx", std::string(100, 'x'));
    // A 100-byte file is shorter than the header and fails with 6, not 2.
    EXPECT_EQ(6, IndexFileOpen(shortFile.c_str(), &cat, &slot));
    EXPECT_EQ(0, IndexRegistrySize());
    // Nothing stays open: the files can be opened again for writing.
    EXPECT_GT(FileOpen(bad.c_str(), kOpenReadWrite), 0);
}

TEST_F(NdxTest, CreatedFileIsLockedOnByteZero)
{
    const std::string path = dir_.file("lock.ndx");
    int slot = -1;
    ASSERT_EQ(0, IndexFileCreate(path.c_str(), "x", -1, 2047, &slot));
    // Another process cannot take the write lock.
    pid_t pid = fork();
    if (pid == 0) {
        int fd = ::open(path.c_str(), O_RDWR);
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        _exit(fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_EQ(3, WEXITSTATUS(status));
    EXPECT_EQ(0, IndexFileClose(slot, nullptr));
}

TEST_F(NdxTest, CatalogueDescriptorReachesTheHeader)
{
    const std::string path = dir_.file("c.ndx");
    const int16_t set = Set(path);
    // The 25 descriptor bytes at 263 stay zero until the catalogue is marked dirty and flushed.
    EXPECT_EQ(std::string(25, '\0'), FileAt(path, 263, 25));
    Cat(set)->entryCount = 0x01020304;
    Cat(set)->root = 0x0A0B0C;
    ASSERT_EQ(0, MarkIndexDescDirty(Cat(set)));
    FlushAll();
    // After the flush, these 25 bytes hold the root and entry count set above. Reopening reads
    // them back and gives the catalogue id 1024 plus the set number.
    const std::string expected("\x00\x04\x01\x02\x03\x28\x0A\x00\x00\x00\x00\xFF\xFF\x00\x00"
                               "\x0C\x0B\x0A\x04\x03\x02\x01\x00\x00\x00",
                               25);
    EXPECT_EQ(expected, FileAt(path, 263, 25));
    EXPECT_EQ(0, Cat(set)->state & kStateDirty);
    ASSERT_EQ(0, CloseAllIndexSets());
    const int16_t again = Set(path, 1);
    EXPECT_EQ(1024 + again, Cat(again)->id);
    EXPECT_EQ(0x0A0B0Cu, Cat(again)->root);
    EXPECT_EQ(0x01020304u, Cat(again)->entryCount);
    EXPECT_EQ(45u, Cat(again)->fixedEntrySize);
    EXPECT_TRUE(Cat(again)->state & kStateLoaded);
}

TEST_F(NdxTest, StoredStateByteKeepsTheStateInMemory)
{
    const std::string path = dir_.file("s.ndx");
    ASSERT_GE(Set(path), 0);
    ASSERT_EQ(0, CloseAllIndexSets());
    IndexDesc cat;
    // The state starts at 0, so loaded is the only state bit the open can have set.
    cat.state = 0;
    int slot = -1;
    ASSERT_EQ(0, IndexFileOpen(path.c_str(), &cat, &slot));
    EXPECT_EQ(kStateLoaded, cat.state);
    ASSERT_EQ(0, IndexFileClose(slot, &cat));
}

TEST_F(NdxTest, ClosingFreesTheRegistry)
{
    int s1 = -1, s2 = -1;
    ASSERT_EQ(0, IndexFileCreate(dir_.file("1.ndx").c_str(), "a", -1, 2047, &s1));
    ASSERT_EQ(0, IndexFileCreate(dir_.file("2.ndx").c_str(), "b", -1, 2047, &s2));
    EXPECT_EQ(2, IndexRegistrySize());
    EXPECT_EQ(0, IndexFileClose(s1, nullptr));
    // A second close of the same slot still returns 0. The registry size stays 2 until both files
    // are closed.
    EXPECT_EQ(0, IndexFileClose(s1, nullptr)); // already closed
    EXPECT_EQ(2, IndexRegistrySize());
    EXPECT_EQ(0, IndexFileClose(s2, nullptr));
    EXPECT_EQ(0, IndexRegistrySize());
    // Once the registry is empty, both close and flush of a slot return 7.
    EXPECT_EQ(7, IndexFileClose(s2, nullptr));
    EXPECT_EQ(7, IndexFileFlush(0, nullptr));
}

TEST_F(NdxTest, ReadOnlyAccessOpensForReading)
{
    const std::string path = dir_.file("ro.ndx");
    int16_t set = Set(path);
    PageHandle h;
    NewPage(Cat(set), &h);
    h.Release();
    FlushAll();
    ASSERT_EQ(0, CloseAllIndexSets());
    // Access mode 0 reopens the file for reading only.
    RecordAccessMode = 0;
    set = Set(path, 1);
    // Another process may still open it for writing: no lock is held.
    EXPECT_GT(FileOpen(path.c_str(), kOpenReadWrite), 0);
    uint32_t pg = 1;
    ASSERT_EQ(0, GetIndexPage(Cat(set), &pg, &h, nullptr, nullptr, 0));
    MarkPageDirty(h, Cat(set));
    // A page dirtied under read-only access cannot be written back, and the write-back reports 5.
    EXPECT_EQ(5, WriteBackDirtySlots(-1));
}

} // namespace

namespace {

TEST_F(NdxTest, ProvisionalModeWritesTheHeaderDirtyFromBefore)
{
    const std::string path = dir_.file("ph.ndx");
    const int16_t set = Set(path);
    PageHandle h;
    // The header is dirty in memory with a count of 1, while the file still holds 0.
    ASSERT_EQ(1u, NewPage(Cat(set), &h)); // header dirty: count 1, not on disk
    EXPECT_EQ(std::string(4, '\0'), FileAt(path, 163 + 8, 4));
    // Entering provisional mode first writes the header as it stood, so the file shows a count of
    // 1 even after page 2 is taken inside the mode.
    ASSERT_EQ(0, BeginProvisional());
    PageHandle h2;
    ASSERT_EQ(2u, NewPage(Cat(set), &h2));
    EXPECT_EQ(std::string("\x01\x00\x00\x00", 4), FileAt(path, 163 + 8, 4));
    EXPECT_EQ(kStateLoaded | kStateDirty | kStateProvisional, Rec(set)->headerState);
    EndProvisional();
    IndexFileRec *rec = IndexFileRecord(IndexSetAt(set)->fileEntry);
    ASSERT_NE(nullptr, rec);
    // Ending the mode drops what it allocated, and the count returns to 1.
    EXPECT_EQ(1u, rec->alloc.pageCount); // the mode's allocation is gone
}

TEST_F(NdxTest, FreeingRefusesPagesThatWouldBreakTheList)
{
    const int16_t set = Set(dir_.file("fr.ndx"));
    PageHandle h;
    NewPage(Cat(set), &h);
    uint8_t *buf = NewPageBuffer(2047);
    // A null record gives 4. Page 0 and page 2, above the count of 1, give 11 and leave the list
    // unchanged.
    EXPECT_EQ(4, FreeIndexPage(nullptr, 1, buf));
    EXPECT_EQ(11, FreeIndexPage(Rec(set), 0, buf));
    EXPECT_EQ(11, FreeIndexPage(Rec(set), 2, buf));
    EXPECT_EQ(0, FreeIndexPage(Rec(set), 1, buf));
    // Freeing the current head again is refused, so the free count stays at 1.
    EXPECT_EQ(11, FreeIndexPage(Rec(set), 1, buf)); // already the head
    EXPECT_EQ(1u, Rec(set)->alloc.freeCount);
    FreePageBuffer(buf);
}

} // namespace

namespace {

TEST_F(NdxTest, NoPageBeyondWhatTheFileLayerAddresses)
{
    const int16_t set = Set(dir_.file("max.ndx"));
    // Setting the count one below the limit lets the next allocation, asked for with a final
    // argument of 1, land exactly on the last addressable page.
    Rec(set)->alloc.pageCount = kMaxIndexPage - 1;
    PageHandle h;
    uint32_t pg = 0;
    ASSERT_EQ(0, GetIndexPage(Cat(set), &pg, &h, nullptr, nullptr, 1));
    EXPECT_EQ(kMaxIndexPage, pg);
    EXPECT_EQ(1048575u, pg);
    PageHandle h2;
    // A further allocation is refused with 11, and the count stays at the limit.
    EXPECT_EQ(11, GetIndexPage(Cat(set), &pg, &h2, nullptr, nullptr, 1));
    EXPECT_EQ(kMaxIndexPage, Rec(set)->alloc.pageCount);
    // The last page reaches the file: its end lies below 2^31.
    MarkPageDirty(h, Cat(set));
    h.Release();
    ASSERT_EQ(0, WriteBackDirtySlots(-1));
    // The written page ends at 1024 + 1048575 * 2048 = 2147482624 bytes, 1024 below 2^31.
    EXPECT_EQ(2147482624, FileLength(Rec(set)->handle));
    // The count is reset to 1 so that teardown does not flush a header claiming over a million
    // pages.
    Rec(set)->alloc.pageCount = 1; // keep the teardown from writing a sparse giant
}

} // namespace

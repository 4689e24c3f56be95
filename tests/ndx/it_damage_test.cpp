// Damaged index files: every corruption of the header or of a page is
// refused with a code when the file is opened or the page is read through
// the cache; nothing reads outside its buffers (the sanitizer build runs
// these too).
#include "ndx_fixture.h"

#include <csignal>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

// Id of the user index that owns pages 4-6; Build, ReadAll and TextDesc all address that index by
// this id.
constexpr int kTextIndex = 5;

// Fills a variable-layout page with text keys "k<i>..." and 6-byte data.
void BuildTextPage(uint8_t *page, int count, int keyLen)
{
    std::memset(page, 0, kIndexPageBody);
    uint8_t *area = PageArea(page);
    int prev = kPageArea;
    for (int i = 0; i < count; ++i) {
        // Each entry is 3 leading zero bytes, the key, its terminator and 6 data bytes; with
        // keyLen 30 that is 3+30+1+6 = 40 bytes.
        const int len = 3 + keyLen + 1 + 6;
        // Entries are packed downward from the end of the area, so slot 0 sits len below
        // kPageArea, slot 1 sits 2*len below it, and so on.
        const int o = prev - len;
        std::memset(area + o + 3, 'a' + (i % 26), static_cast<size_t>(keyLen));
        area[o + 3 + keyLen] = 0;
        std::memset(area + o + 3 + keyLen + 1, i + 1, 6);
        // The slot array grows upward from the area's start, two bytes per entry, each holding
        // that entry's offset.
        StoreLe16(area + 2 * i, static_cast<uint16_t>(o));
        prev = o;
    }
    SetPageCount(page, static_cast<uint16_t>(count));
    // Free space is the gap between the end of the slot array and the lowest entry. For page 4 (20
    // entries of 40 bytes) the entries end 800 bytes below kPageArea, and the 40 slot bytes are
    // subtracted from that.
    SetPageFree(page, static_cast<uint16_t>(prev - 2 * count));
}

void BuildFixedPage(uint8_t *page, int count)
{
    std::memset(page, 0, kIndexPageBody);
    for (int i = 0; i < count; ++i) {
        // Fixed layout: 45-byte entries lie side by side from the area's start with no slot array;
        // bytes 3-4 hold 1100+i and the next 40 bytes hold i.
        uint8_t *e = PageArea(page) + 45 * i;
        StoreLe16(e + 3, static_cast<uint16_t>(1100 + i));
        std::memset(e + 5, i, 40);
    }
    SetPageCount(page, static_cast<uint16_t>(count));
    // Free is 2040 less the bytes used, so counts 10, 11 and 12 leave 1590, 1545 and 1500. The
    // "fixed count and free disagree" case breaks this sum.
    SetPageFree(page, static_cast<uint16_t>(2040 - 45 * count));
}

class DamageTest : public NdxTest {
protected:
    // Pages 1-3 of the catalogue (fixed layout), 4-6 of a text index.
    void Build()
    {
        path_ = dir_.file("dmg.ndx");
        const int16_t set = Set(path_);
        IndexDesc text = TextDesc(set);
        // The catalogue's pages are made first so they get numbers 1-3 and the text index gets
        // 4-6; ReadAll and every page case depend on this order.
        for (int i = 0; i < 3; ++i) {
            PageHandle h;
            NewPage(Cat(set), &h);
            BuildFixedPage(h.page, 10 + i);
        }
        for (int i = 0; i < 3; ++i) {
            PageHandle h;
            NewPage(&text, &h);
            // Pages 4, 5 and 6 get 20, 21 and 22 entries with keys of 30, 40 and 50 bytes.
            BuildTextPage(h.page, 20 + i, 30 + 10 * i);
        }
        Cat(set)->entryCount = 1000; // quiet page checks
        MarkIndexDescDirty(Cat(set));
        // Pages and headers reach the disk before the close, so pristine_ holds the finished file
        // and every case starts from the same bytes.
        FlushAll();
        ASSERT_EQ(0, CloseAllIndexSets());
        pristine_ = ReadFileBytes(path_);
        // A 1024-byte header plus six 2048-byte pages, the layout PageAt assumes.
        ASSERT_EQ(1024u + 6 * 2048, pristine_.size());
    }
    IndexDesc TextDesc(int16_t set)
    {
        // Registering the same id for the same set again only replaces its map entry, so building
        // this descriptor on each ReadAll is harmless.
        IndexDesc d = UserDesc(set, kTextIndex, 0x4100, 0x0A06);
        d.entryCount = 1000;
        return d;
    }
    // Opens the file and reads every page; the open's code, or the codes of
    // the six pages.
    int Open(int16_t *set)
    {
        *set = -1;
        // Clearing set first lets the tests see a failed open by set staying -1; mode 1 opens the
        // existing file.
        return OpenIndexSet(path_.c_str(), nullptr, 1, -1, set);
    }
    std::vector<int> ReadAll(int16_t set)
    {
        std::vector<int> rc;
        IndexDesc text = TextDesc(set);
        for (uint32_t pg = 1; pg <= 6; ++pg) {
            PageHandle h;
            // A copy is passed, since GetIndexPage takes the page number by pointer.
            uint32_t p = pg;
            // Pages 1-3 go through the catalogue's descriptor and 4-6 through the text index's, so
            // each page is checked against its own layout. The last argument 0 asks for an
            // existing page, where NewPage passes 1.
            const int r = GetIndexPage(pg <= 3 ? Cat(set) : &text, &p, &h, nullptr, nullptr, 0);
            if (r == 0) {
                EXPECT_TRUE(IndexPageSound(pg <= 3 ? Cat(set) : &text, h.page));
            }
            // Every page is tried even after a failure, so one refused page shows as a single
            // nonzero entry.
            rc.push_back(r);
        }
        return rc;
    }
    void Damage(long at, const std::string &bytes)
    {
        // The pristine bytes are written back first, so each case sees exactly one change.
        WriteFileBytes(path_, pristine_);
        PokeFile(path_, at, bytes);
    }
    std::string path_, pristine_;
};

TEST_F(DamageTest, SoundFileReadsWhole)
{
    Build();
    int16_t set;
    ASSERT_EQ(0, Open(&set));
    EXPECT_EQ(std::vector<int>(6, 0), ReadAll(set));
}

struct HeaderCase {
    const char *what;
    long at;
    std::string bytes;
    int open;
};

TEST_F(DamageTest, DamagedHeaderIsRefusedAtOpen)
{
    Build();
    const HeaderCase cases[] = {
        {"page size", 163 + 12, std::string("\x00\x04", 2), 2},
        {"page size 0", 163 + 12, std::string("\x00\x00", 2), 2},
        {"page count above the addressable", 163 + 8, std::string("\x00\x00\x10\x00", 4), 2},
        {"page count 0xFFFFFF", 163 + 8, std::string("\xFF\xFF\xFF\x00", 4), 2},
        {"catalogue id 0", 263, std::string("\x00\x00", 2), 9},
        {"catalogue id 1152", 263, std::string("\x80\x04", 2), 9},
        {"catalogue key type of 200 bytes", 263 + 3, std::string("\xC8\x00", 2), 9},
        {"catalogue data type of 41 bytes", 263 + 5, std::string("\x29\x0A", 2), 9},
    };
    for (const HeaderCase &c : cases) {
        Damage(c.at, c.bytes);
        int16_t set;
        EXPECT_EQ(c.open, Open(&set)) << c.what;
        // A refused open must leave set at -1 and register nothing.
        EXPECT_EQ(-1, set) << c.what;
        EXPECT_EQ(0, IndexRegistrySize()) << c.what;
        // Clears whatever the case left before the next one runs.
        CloseAllIndexSets();
    }
}

TEST_F(DamageTest, BrokenFreeListIsTakenAsEmpty)
{
    Build();
    const std::string cases[] = {
        std::string("\x07\x00\x00\x00\x01\x00\x00\x00", 8), // head above the count
        std::string("\x02\x00\x00\x00\x09\x00\x00\x00", 8), // more free pages than pages
        std::string("\x00\x00\x00\x00\x01\x00\x00\x00", 8), // head 0
        std::string("\x02\x00\x00\x00\x00\x00\x00\x00", 8), // a head with a count of 0
    };
    for (const std::string &c : cases) {
        // Offset 163 is where these cases write the free list's head and count.
        Damage(163, c);
        int16_t set;
        ASSERT_EQ(0, Open(&set));
        // The open drops a list that contradicts the page count instead of refusing the file.
        EXPECT_EQ(kNoPage, Rec(set)->alloc.freeHead);
        EXPECT_EQ(0u, Rec(set)->alloc.freeCount);
        EXPECT_EQ(std::vector<int>(6, 0), ReadAll(set));
        PageHandle h;
        // With the list empty, a new page is appended after the six existing ones as page 7.
        EXPECT_EQ(7u, NewPage(Cat(set), &h));
        h.Release();
        CloseAllIndexSets();
    }
}

struct PageCase {
    const char *what;
    uint32_t page;
    long at;  // from the page's tag byte
    std::string bytes;
};

TEST_F(DamageTest, DamagedPageGivesElevenAndTheOthersStillRead)
{
    Build();
    // Page 4: text index, 20 entries of 40 bytes (slot values 2000, 1960...).
    const PageCase cases[] = {
        {"tag of a free page", 2, 0, std::string("\xFE", 1)},
        {"tag 0", 5, 0, std::string("\x00", 1)},
        {"count 205", 1, 1, std::string("\xCD\x00", 2)},
        {"count 0xFFFF", 4, 1, std::string("\xFF\xFF", 2)},
        {"free 2041", 4, 3, std::string("\xF9\x07", 2)},
        {"fixed count and free disagree", 2, 3, std::string("\x00\x00", 2)},
        {"fixed count one more", 3, 1, std::string("\x0D\x00", 2)},
        {"slot at the area end", 4, 8, std::string("\xF8\x07", 2)},
        {"slot past the area", 4, 8 + 2, std::string("\x00\x10", 2)},
        {"slots not falling", 4, 8 + 4, std::string("\xD0\x07", 2)},
        {"slot inside the slot array", 4, 8 + 38, std::string("\x10\x00", 2)},
        {"entry longer than 171", 4, 8 + 2, std::string("\x00\x07", 2)},
        {"key not terminated", 4, 8 + 2000 + 3 + 30, std::string("x", 1)},
        {"free bytes overlapping the entries", 5, 3, std::string("\xE0\x07", 2)},
        {"free count 0 below a gap of 1200", 4, 3, std::string("\x00\x00", 2)},
        {"free count one below the gap", 4, 3, std::string("\xAF\x04", 2)},
    };
    for (const PageCase &c : cases) {
        // Page cases count their offset from the page's first byte, PageAt(page).
        Damage(PageAt(c.page) + c.at, c.bytes);
        int16_t set;
        ASSERT_EQ(0, Open(&set)) << c.what;
        std::vector<int> expected(6, 0);
        // Only the damaged page gives 11; the other five read as in the sound file.
        expected[c.page - 1] = 11;
        EXPECT_EQ(expected, ReadAll(set)) << c.what;
        // The refused page left no slot behind: a second request reads it
        // again (and refuses it again).
        EXPECT_EQ(expected, ReadAll(set)) << c.what;
        CloseAllIndexSets();
    }
}

TEST_F(DamageTest, TruncatedFileGivesReadFailures)
{
    Build();
    // Keeps the header and pages 1-3 whole, but only 100 bytes of page 4.
    WriteFileBytes(path_, pristine_.substr(0, 1024 + 3 * 2048 + 100));
    int16_t set;
    ASSERT_EQ(0, Open(&set));
    // The open trusts the header's page count; pages 4-6 fail only when read, with 6.
    EXPECT_EQ((std::vector<int>{0, 0, 0, 6, 6, 6}), ReadAll(set));
    CloseAllIndexSets();
    // 200 bytes do not hold the whole 1024-byte header, so the open itself fails with 6.
    WriteFileBytes(path_, pristine_.substr(0, 200));
    EXPECT_EQ(6, Open(&set));
}

TEST_F(DamageTest, RandomByteDamageNeverPassesUnchecked)
{
    Build();
    // The fixed seed makes every round the same on each run.
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = pristine_;
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < flips; ++i) {
            // Mostly page bytes near their heads, where the structure is.
            const uint32_t pg = 1 + rng() % 6;
            // Three flips in four stay within the first 64 bytes of their page; the fourth may
            // land anywhere in its 2048.
            const long span = (rng() % 4 == 0) ? 2048 : 64;
            const long at = PageAt(pg) + static_cast<long>(rng() % span);
            bytes[static_cast<size_t>(at)] = static_cast<char>(rng());
        }
        // Every tenth round also changes one of the 17 bytes from 163, the header area the
        // free-list and header cases write to.
        if (round % 10 == 0)
            bytes[163 + rng() % 17] = static_cast<char>(rng());
        WriteFileBytes(path_, bytes);
        int16_t set;
        const int open = Open(&set);
        if (open != 0) {
            // A refused open may only give the codes the header and truncation cases produce.
            EXPECT_TRUE(open == 2 || open == 6 || open == 9) << open;
            CloseAllIndexSets();
            continue;
        }
        for (int r : ReadAll(set))
            EXPECT_TRUE(r == 0 || r == 11 || r == 6) << r;
        CloseAllIndexSets();
    }
}

TEST_F(DamageTest, KilledWriterLeavesReadablePages)
{
    for (int run = 0; run < 3; ++run) {
        path_ = dir_.file("kill" + std::to_string(run) + ".ndx");
        // The writer says on this pipe when its first pages have reached the
        // file, so that a loaded machine cannot kill it before that.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        // Buffered output is flushed so the child does not write it a second time.
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            IndexCachePages = 32;
            int16_t set = -1;
            if (OpenIndexSet(path_.c_str(), "kill", 0, -1, &set) != 0)
                _exit(2);
            IndexDesc text = UserDesc(set, kTextIndex, 0x4100, 0x0A06);
            for (uint32_t n = 0;; ++n) {
                PageHandle h;
                uint32_t pg = 0;
                // Every third step, and while the file has fewer than two pages, asks for a new
                // page (last argument 1). The other steps rewrite an existing page chosen by n:
                // with 5 pages, n = 7 gives page 1 + 7 % 5 = 3.
                if (n % 3 == 0 || Rec(set)->alloc.pageCount < 2) {
                    if (GetIndexPage(&text, &pg, &h, nullptr, nullptr, 1) != 0)
                        _exit(3);
                } else {
                    pg = 1 + n % Rec(set)->alloc.pageCount;
                    if (GetIndexPage(&text, &pg, &h, nullptr, nullptr, 0) != 0)
                        _exit(4);
                }
                // Entry counts 1-40 and key lengths 1-30 follow n, so the pages differ in shape.
                BuildTextPage(h.page, 1 + static_cast<int>(n % 40), 1 + static_cast<int>(n % 30));
                MarkPageDirty(h, &text);
                h.Release();
                // Every 50 steps the dirty pages are written back, then the header. The pipe byte
                // goes out only at n = 50, after the flushes of steps 0 and 50.
                if (n % 50 == 0) {
                    WriteBackDirtySlots(-1);
                    IndexFileFlush(Cat(set)->setNumber, Cat(set));
                    if (n == 50 && write(ready[1], "r", 1) != 1)
                        _exit(5);
                }
            }
        }
        // The parent drops its write end so that read returns 0 if the child exits without
        // writing.
        close(ready[1]);
        char byte = 0;
        const ssize_t got = read(ready[0], &byte, 1);
        close(ready[0]);
        if (got != 1) {
            int status = 0;
            waitpid(pid, &status, 0);
            FAIL() << "writer ended before its first flush: " << status;
        }
        // Kills come 30, 70 and 110 ms after the signal in the three runs, catching the writer at
        // different points.
        usleep(static_cast<useconds_t>(30000 + 40000 * run));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // Had the writer exited by itself, one of its _exit codes 2-5 was hit.
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself: " << status;
        int16_t set;
        const int open = Open(&set);
        if (open != 0) {
            // Killed before its first header reached the file.
            EXPECT_TRUE(open == 6 || open == 9) << open;
            continue;
        }
        IndexDesc text = TextDesc(set);
        const uint32_t count = Rec(set)->alloc.pageCount;
        // The count takes in a last page that the kill left partly written:
        // that one alone cannot be read whole.
        struct stat st {};
        ASSERT_EQ(stat(path_.c_str(), &st), 0);
        int good = 0;
        for (uint32_t pg = 1; pg <= count; ++pg) {
            PageHandle h;
            uint32_t p = pg;
            const int r = GetIndexPage(&text, &p, &h, nullptr, nullptr, 0);
            // Page pg ends at kIndexHeaderSize + pg * kIndexPageSize; if that is past the file's
            // size, the page was not fully written.
            const bool partial = kIndexHeaderSize + static_cast<off_t>(pg) * kIndexPageSize > st.st_size;
            // Every page may read or be refused with 11; a short read (6) is allowed only for the
            // last counted page, and only when it is partial.
            EXPECT_TRUE(r == 0 || r == 11 || (partial && pg == count && r == 6)) << pg << ": " << r;
            good += r == 0;
        }
        EXPECT_GT(good, 0) << count;
        CloseAllIndexSets();
    }
}

} // namespace

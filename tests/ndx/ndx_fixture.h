// Common set-up of the index-store tests: a temporary directory, a small
// page cache, everything closed and the switches restored afterwards.
#ifndef ZX_TESTS_NDX_FIXTURE_H
#define ZX_TESTS_NDX_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <fcntl.h>

#include "common/options.h"
#include "db/access.h"
#include "ndx/index.h"
#include "ndx/it_bas.h"
#include "ndx/it_cache.h"
#include "ndx/it_dat.h"
#include "ndx/it_page.h"
#include "ndx/it_set.h"
#include "support/tempdir.h"

// Bytes of a file at an offset, or writes over them (outside the engine).
inline std::string FileAt(const std::string &path, long at, size_t n)
{
    return ReadFileBytes(path).substr(static_cast<size_t>(at), n);
}
inline void PokeFile(const std::string &path, long at, const std::string &bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::pwrite(fd, bytes.data(), bytes.size(), at));
    ::close(fd);
}
inline long PageAt(uint32_t pg) { return 1024L + (static_cast<long>(pg) - 1) * 2048; }

class NdxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedAccess_ = RecordAccessMode;
        savedPages_ = IndexCachePages;
        savedProbe_ = IndexCacheProbe;
        savedDebug_ = DebugFlags;
        RecordAccessMode = kAccessWrite;
        IndexCachePages = 64;
        IndexCacheProbe = 0;
        DebugFlags = 0;
    }
    void TearDown() override
    {
        if (ProvisionalMode)
            EndProvisional();
        CloseAllIndexSets();
        RecordAccessMode = savedAccess_;
        IndexCachePages = savedPages_;
        IndexCacheProbe = savedProbe_;
        DebugFlags = savedDebug_;
    }

    // Creates (mode 0) or opens (mode 1) a set; fails the test on error.
    int16_t Set(const std::string &path, int mode = 0)
    {
        int16_t set = -1;
        EXPECT_EQ(0, OpenIndexSet(path.c_str(), "Teszt", mode, -1, &set));
        return set;
    }

    // The catalogue descriptor of a set (the set's own copy).
    IndexDesc *Cat(int16_t set)
    {
        IndexSet *s = nullptr;
        EXPECT_EQ(0, FindIndexSet(set, 0, &s));
        return s ? &s->catalogue : nullptr;
    }
    IndexFileRec *Rec(int16_t set) { return IndexFileRecOfSet(set, 0); }

    // A user index of the set, registered in the id maps.
    IndexDesc UserDesc(int16_t set, int id, uint16_t keyType, uint16_t dataType, uint8_t flags = 0)
    {
        IndexDesc d;
        d.id = static_cast<int16_t>(id);
        d.flags = flags;
        d.keyType = keyType;
        d.dataType = dataType;
        d.setNumber = set;
        d.state = kStateLoaded;
        ResetIndexCursor(&d);
        EXPECT_EQ(0, RegisterIndexId(IndexIdClass(id), id, set));
        return d;
    }

    // A new page of the index, marked dirty; its number.
    uint32_t NewPage(const IndexDesc *d, PageHandle *h)
    {
        uint32_t pg = 0;
        EXPECT_EQ(0, GetIndexPage(d, &pg, h, nullptr, nullptr, 1));
        if (h->page)
            MarkPageDirty(*h, d);
        return pg;
    }

    // Frees a page as the delete code does.
    void FreePage(const IndexDesc *d, uint32_t pg)
    {
        PageHandle h;
        ASSERT_EQ(0, GetIndexPage(d, &pg, &h, nullptr, nullptr, 0));
        ASSERT_EQ(0, FreeIndexPage(IndexFileRecOfSet(-1, d->id), pg, h.page));
        ClearPageGap(d, h.page);
        MarkPageSlotFreed(h);
    }

    // Writes every dirty page and the headers of all sets.
    void FlushAll()
    {
        ASSERT_EQ(0, WriteBackDirtySlots(-1));
        for (int s = 0; s < IndexSetCount(); ++s)
            if (IndexSetAt(s)->fileEntry >= 0) {
                ASSERT_EQ(0, IndexFileFlush(IndexSetAt(s)->fileEntry, &IndexSetAt(s)->catalogue));
            }
    }

    TempDir dir_;

private:
    uint32_t savedAccess_ = 0, savedPages_ = 0, savedProbe_ = 0;
    uint16_t savedDebug_ = 0;
};

#endif

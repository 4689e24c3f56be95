// Common set-up of the index-store tests: a temporary directory, a small
// page cache, everything closed and the switches restored afterwards.
#ifndef ZX_TESTS_NDX_FIXTURE_H
#define ZX_TESTS_NDX_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "common/options.h"
#include "db/access.h"
#include "ndx/index.h"
#include "ndx/it_bas.h"
#include "ndx/it_cache.h"
#include "ndx/it_dat.h"
#include "ndx/it_page.h"
#include "ndx/it_set.h"
#include "support/tempdir.h"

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

    TempDir dir_;

private:
    uint32_t savedAccess_ = 0, savedPages_ = 0, savedProbe_ = 0;
    uint16_t savedDebug_ = 0;
};

#endif

// The folder of real record files beside the repository (ZX_SHARED_DATA,
// `../shared/data`).  A clone of the repository alone does not have it, so a
// test that reads it starts with ZX_SKIP_WITHOUT_SHARED_DATA("marc21"): the
// test is skipped, with the reason, when that part of the folder is absent,
// and runs as usual when it is there.  Such a test has "RealData" in its
// name (see NamedAsRealDataTest), which gives it the CTest label realdata.
//
// Header only: ZX_SHARED_DATA is defined for the test programs, not for the
// support library.
#ifndef ZX_TESTS_SHARED_DATA_H
#define ZX_TESTS_SHARED_DATA_H

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

// Full path of a name inside the shared data folder ("" gives the folder).
inline std::string SharedDataPath(const std::string &name = "")
{
    return name.empty() ? std::string(ZX_SHARED_DATA) : std::string(ZX_SHARED_DATA) + "/" + name;
}

// Whether the named folder (or file) of the shared data exists.
inline bool SharedDataPresent(const std::string &name = "")
{
    struct stat sb;
    return stat(SharedDataPath(name).c_str(), &sb) == 0;
}

// The reason given for a skipped test.
inline std::string SharedDataSkipReason(const std::string &name)
{
    return "real record data not found: " + SharedDataPath(name) +
           " is absent (a clone without ../shared/data beside it); this test needs it";
}

// Whether the running test is named as one that reads the shared data:
// "RealData" in its suite's name or its own.  tests/CMakeLists.txt gives
// those tests, and only those, the CTest label realdata.
inline bool NamedAsRealDataTest()
{
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    if (t == nullptr)
        return true;
    const std::string full = std::string(t->test_suite_name()) + "." + t->name();
    return full.find("RealData") != std::string::npos;
}

#define ZX_SKIP_WITHOUT_SHARED_DATA(name)                                                                     \
    do {                                                                                                       \
        if (!NamedAsRealDataTest())                                                                            \
            ADD_FAILURE() << "a test that reads " << SharedDataPath(name)                                      \
                          << " has RealData in its name, so that it carries the CTest label realdata";        \
        if (!SharedDataPresent(name))                                                                          \
            GTEST_SKIP() << SharedDataSkipReason(name);                                                        \
    } while (0)

#endif

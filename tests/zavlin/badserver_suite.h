// A test suite that runs the project's bad server on loopback once for all
// its tests.
#ifndef ZX_TESTS_ZAVLIN_BADSERVER_SUITE_H
#define ZX_TESTS_ZAVLIN_BADSERVER_SUITE_H

#include "badserver.h"
#include "zserver.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <sys/types.h>

// Suite is the derived suite; its static GiveServer(), where it has one,
// sets the records and diagnostics the server takes along when it starts.
template <class Suite> class BadServerSuite : public testing::Test {
protected:
    static void GiveServer() {}
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        port = FreeLoopbackPort();
        Suite::GiveServer();
        pid = StartServerFunction(RunBadServer, port, dir->file("server.log"));
    }
    static void TearDownTestSuite()
    {
        StopServer(pid);
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_GT(pid, 0); }

    static inline TempDir *dir = nullptr;
    static inline pid_t pid = -1;
    static inline int port = 0;
};

#endif

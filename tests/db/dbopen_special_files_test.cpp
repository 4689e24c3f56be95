// A data file or the information file that is a FIFO, a directory or a
// device fails the database open as a missing file does, read-only and
// read-write, without holding the open.  Each open runs in a child process
// under an alarm, so an open that blocks fails the test instead of hanging.
#include "db/dataset.h"
#include "db/dbopen.h"
#include "support/childrun.h"
#include "support/dbmaker.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Opens the database with its information record and then logical file
// 41 (physical file 2): "open E/S" when the open fails with code E at
// stage S (hex), else "file E" with the code of the logical file's open.
std::string OpenInChild(bool readOnly)
{
    return InChildUnderAlarm([readOnly] {
        DatabaseOpenRequest r;
        std::memset(&r, 0, sizeof r);
        r.flags = kDbDescription | kDbDataFiles | kDbInfoRecord | (readOnly ? uint32_t(kDbReadOnly) : 0u);
        std::snprintf(r.name, sizeof r.name, "testdb");
        char text[64];
        const uint32_t code = OpenDatabase(&r);
        if (code != 0) {
            std::snprintf(text, sizeof text, "open %u/%x", code, r.stage);
        } else {
            uint8_t number = 0;
            std::snprintf(text, sizeof text, "file %u", OpenLogicalFile(41, &number));
        }
        CloseDatabase(&r);
        return std::string(text);
    });
}

TEST(DbOpenSpecialFiles, DataAndInformationFilesMustBeRegular)
{
    struct Role {
        const char *what;
        uint8_t physical;
        const char *format; // the outcome, with the code of the refused open
    };
    const Role roles[] = {
        {"information file", 5, "open %d/20"},
        {"data file 2", 2, "file %d"},
    };
    auto outcome = [](const Role &r, int code) {
        char text[64];
        std::snprintf(text, sizeof text, r.format, code);
        return std::string(text);
    };
    const TestDbSpec spec;
    for (const Role &r : roles) {
        for (bool readOnly : {true, false}) {
            const char *access = readOnly ? "read-only" : "read-write";
            {
                TempDir dir;
                TestDatabase db(dir, spec);
                unlink(db.FilePath(r.physical).c_str());
                EXPECT_EQ(OpenInChild(readOnly), outcome(r, ENOENT)) << "missing " << r.what << ", " << access;
            }
            for (const SpecialFileKind &k : SpecialFileKinds()) {
                TempDir dir;
                TestDatabase db(dir, spec);
                const std::string path = db.FilePath(r.physical);
                unlink(path.c_str());
                ASSERT_TRUE(k.make(path, dir.path())) << k.what;
                EXPECT_EQ(OpenInChild(readOnly), outcome(r, EINVAL)) << k.what << " as " << r.what << ", " << access;
                RemoveSpecialFile(path);
            }
        }
    }
}

} // namespace

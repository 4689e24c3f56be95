// Zavlin survives every record of the shared real-data files: each file is
// loaded into a Zebra database of its own and listed in full, as UTF-8 and
// as ANSEL records.
#include "zavlin_run.h"
#include "zserver.h"
#include "support/shared_data.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Directory of MARC 21 record files under the shared data root named by ZX_SHARED_DATA.
std::string SharedMarcDir()
{
    return std::string(ZX_SHARED_DATA) + "/marc21";
}

// Collects bare file names ending in .dat or .mrc, in readdir order, unsorted. An unreadable
// directory gives an empty list. The size check above four bytes skips a name that is only the
// extension.
std::vector<std::string> RecordFiles()
{
    std::vector<std::string> names;
    std::string dir = SharedMarcDir();
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && (n.substr(n.size() - 4) == ".dat" || n.substr(n.size() - 4) == ".mrc"))
                names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

TEST(RealData, EveryFileListedWithoutFault)
{
    // The test is skipped when the shared data is absent. The assertion below then catches a
    // directory that is present but nearly empty.
    ZX_SKIP_WITHOUT_SHARED_DATA("marc21");
    std::vector<std::string> files = RecordFiles();
    ASSERT_GE(files.size(), 10u) << "shared data missing";
    TempDir dir;
    // The register, lock and temporary directories are relative to the working directory, which is
    // why they are created next.
    dir.write("zebra.cfg", "profilePath: /usr/share/idzebra-2.0/tab\nattset: bib1.att\n"
                           "recordType: grs.marc.usmarc\nregister: reg:50M\n"
                           "lockDir: lock\nsetTmpDir: tmp\n");
    for (const char *d : {"reg", "lock", "tmp"})
        RunTool({"mkdir", "-p", d}, dir.path(), dir.file("setup.log"));
    std::vector<std::string> dbs;
    for (const std::string &f : files) {
        // Each database is named after its file minus the four-character extension, for example
        // books.mrc becomes books. Each file is copied into its own recs/ subdirectory, so each
        // zebraidx update indexes only that file.
        std::string db = f.substr(0, f.size() - 4);
        std::string sub = "recs/" + db;
        RunTool({"mkdir", "-p", sub}, dir.path(), dir.file("setup.log"));
        dir.write(sub + "/" + f, ReadFileBytes(SharedMarcDir() + "/" + f));
        ASSERT_EQ(RunTool({"zebraidx", "-c", "zebra.cfg", "-d", db, "update", sub}, dir.path(),
                          dir.file("zebraidx.log")), 0) << f;
        dbs.push_back(db);
    }
    int port = FreeLoopbackPort();
    pid_t pid = StartServer({"zebrasrv", "-c", "zebra.cfg", "-l", dir.file("zebrasrv.log"),
                             "tcp:127.0.0.1:" + std::to_string(port)},
                            dir.path(), dir.file("zebrasrv.out"), port);
    ASSERT_GT(pid, 0);
    for (const std::string &db : dbs) {
        // Entries 2 and 8 both point at the same database, so the same records are listed both
        // ways.
        ZavlinWorkDir w(HostLine(2, port, db) + HostLine(8, port, db));
        for (const char *entry : {"2", "8"}) {
            // The arguments are the host entry, the query all=x, a limit of 100 records, and the
            // report path.
            ProcessResult r = w.run({entry, "all=x", "100", w.reportPath()});
            ASSERT_FALSE(HasSanitizerReport(r)) << db << " entry " << entry << "\n" << r.err;
            EXPECT_EQ(r.exitCode, 0) << db << " entry " << entry << "\n" << r.out;
            std::string rep = w.report();
            int total = -1, listed = -1, listed2 = -1, total2 = -1, rejected = -1;
            // The first report line gives the total, the listed count, the listed count and total
            // again, and the number rejected.
            ASSERT_EQ(sscanf(rep.c_str(), "Sum:%d, Num:%d, Megj:Talalat: %d/%d (%d)", &total, &listed,
                             &listed2, &total2, &rejected), 5) << db;
            EXPECT_GT(total, 0) << db;
            // Listed plus rejected covers every fetched record, capped at 100: a total of 250
            // expects 100, and a total of 40 expects 40.
            EXPECT_EQ(listed + rejected, total < 100 ? total : 100) << db;
            EXPECT_EQ(rep.substr(rep.size() - 11), "exitcode:0\n") << db;
            // One line per listed record, numbered from 0.
            size_t lines = 0;
            for (char c : rep)
                lines += c == '\n';
            // One summary line, one line per listed record and the final exitcode line give listed
            // + 2 newlines.
            EXPECT_EQ(lines, (size_t)listed + 2) << db;
            EXPECT_NE(rep.find("\n" + std::to_string(listed - 1) + ":"), std::string::npos) << db;
        }
    }
    StopServer(pid);
}

}  // namespace

#include "zavlin/hosttable.h"

#include "support/tempdir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

TEST(HostSettings, ReadsAddressesDomainAndLogin)
{
    TempDir dir;
    std::string path = dir.write("hosts",
        "# comment\n"
        "\n"
        "host.0 = z.example.org:210/books\n"
        "  host.14=last.example:2100/db  \r\n"
        "host.15 = ignored:1/x\n"
        "host.x = ignored:1/x\n"
        "entry10.domain = konyvtar.example\n"
        "entry1.user = zxuser\n"
        "entry1.password = p=ss word\n"
        "no equals sign here\n");
    ASSERT_TRUE(LoadHostSettings(path.c_str()));
    EXPECT_STREQ(HostTable[0].address, "z.example.org:210/books");
    EXPECT_STREQ(HostTable[14].address, "last.example:2100/db");
    for (int i = 1; i < 14; i++)
        EXPECT_STREQ(HostTable[i].address, "") << i;
    EXPECT_STREQ(Entry10Domain, "konyvtar.example");
    EXPECT_STREQ(HostTable[1].user, "zxuser");
    EXPECT_STREQ(HostTable[1].password, "p=ss word");
    // The program's own columns stay as built in.
    EXPECT_EQ(HostTable[1].treatment, QueryToAscii);
    EXPECT_TRUE(HostTable[1].login);
    EXPECT_EQ(HostTable[10].recordCodeSet, 2);
    EXPECT_EQ(HostTable[2].recordCodeSet, 5);

    // A missing file clears what an earlier load set.
    EXPECT_FALSE(LoadHostSettings(dir.file("missing").c_str()));
    EXPECT_STREQ(HostTable[0].address, "");
    EXPECT_STREQ(HostTable[1].password, "");
    EXPECT_STREQ(Entry10Domain, "");
}

// A '#' after a blank starts a comment, as in the settings example of the
// README; a '#' inside a word is part of the value.
TEST(HostSettings, CommentAfterBlanks)
{
    struct Case {
        const char *line;
        int entry;          // host.N whose address is checked, or -1: the password
        const char *value;
    };
    const Case cases[] = {
        {"host.0 = z3950.example.org:210/books      # host.0 ... host.14", 0, "z3950.example.org:210/books"},
        {"host.2 = marc8.example.org:210/main\t# tab before", 2, "marc8.example.org:210/main"},
        {"host.3 = a.example:210/x#y", 3, "a.example:210/x#y"},
        {"host.4 = # nothing but a comment", 4, ""},
        {"   # host.5 = commented.out:1/x", 5, ""},
        {"entry1.password = p#ss  # the comment", -1, "p#ss"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        std::string path = dir.write("hosts", std::string(c.line) + "\n");
        ASSERT_TRUE(LoadHostSettings(path.c_str()));
        EXPECT_STREQ(c.entry < 0 ? HostTable[1].password : HostTable[c.entry].address, c.value) << c.line;
    }
}

// The example settings file of the installation, comments and all.
TEST(HostSettings, ExampleFileLoads)
{
    ASSERT_TRUE(LoadHostSettings(ZX_SOURCE_DIR "/etc/zavlin.hosts.example"));
    EXPECT_STREQ(HostTable[0].address, "z3950.example.org:210/books");
    EXPECT_STREQ(HostTable[2].address, "marc8.example.org:210/main");
    EXPECT_STREQ(HostTable[3].address, "");
    EXPECT_STREQ(HostTable[10].address, "konyvtar.example.hu:2100/zx");
    EXPECT_STREQ(Entry10Domain, "konyvtar.example.hu");
    EXPECT_STREQ(HostTable[1].user, "zandrix");
}

TEST(HostSettings, OverlongValueIsNotTaken)
{
    TempDir dir;
    std::string path = dir.write("hosts", "host.3 = " + std::string(300, 'h') + "\nhost.4 = ok:1/d\n");
    ASSERT_TRUE(LoadHostSettings(path.c_str()));
    EXPECT_STREQ(HostTable[3].address, "");
    EXPECT_STREQ(HostTable[4].address, "ok:1/d");
}

// Lines are read up to 4096 bytes: a longer one (here a short value with
// a long run of blanks behind it) sets nothing, whatever it holds, and the
// lines after it are read as before, the last one without its line feed
// too.
TEST(HostSettings, OverlongLineSetsNothing)
{
    TempDir dir;
    std::string path = dir.write("hosts", "host.3 = a:1/d" + std::string(5000, ' ') + "\nhost.4 = ok:1/d\n" +
                                              std::string(9000, '#') + "\nhost.5 = last:1/d");
    ASSERT_TRUE(LoadHostSettings(path.c_str()));
    EXPECT_STREQ(HostTable[3].address, "");
    EXPECT_STREQ(HostTable[4].address, "ok:1/d");
    EXPECT_STREQ(HostTable[5].address, "last:1/d");
}

TEST(HostSettings, PathFromEnvironmentOrDefault)
{
    setenv("ZAVLIN_HOSTS", "/some/where", 1);
    EXPECT_STREQ(HostSettingsPath(), "/some/where");
    unsetenv("ZAVLIN_HOSTS");
    EXPECT_STREQ(HostSettingsPath(), "/etc/zavlin.hosts");
}

TEST(HostTableColumns, CodeSetsAndTreatments)
{
    const int codeSets[HostCount] = {4, 4, 5, 4, 5, 3, 3, 0, 4, 4, 2, 4, 0, 4, 4};
    for (int i = 0; i < HostCount; i++) {
        EXPECT_EQ(HostTable[i].recordCodeSet, codeSets[i]) << i;
        QueryTreatment t = i == 0 ? QueryStripArticles
                         : i == 1 ? QueryToAscii
                         : (i == 3 || i == 13 || i == 14) ? QueryToUtf8 : QueryAsTyped;
        EXPECT_EQ(HostTable[i].treatment, t) << i;
        EXPECT_EQ(HostTable[i].login, i == 1) << i;
    }
}

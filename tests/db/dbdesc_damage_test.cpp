// Damaged description files and modules: every truncation, fields that
// point outside, and random byte mutations give no root (and no module
// report), never a read outside the input.  Run under the sanitizer build
// these also prove the reads stay inside.
#include "dbdesc_fixture.h"

#include "common/lebytes.h"

#include <dirent.h>
#include <functional>
#include <random>
#include <string>
#include <strings.h>

namespace {

using DbDescDamage = DescDirsTest;

// Reads everything the accessors reach from a root; returns a checksum so
// that the reads cannot be dropped.
uint32_t TouchAll(DataBaseInformation d)
{
    // Scalar fields go straight into the sum, so changing any of them changes the checksum.
    uint32_t sum = d.Version() + d.FirstDataFile() + d.FirstRecordType() + d.IndexFileBase() + d.FirstKeyDefId() +
                   d.FirstClass() + d.FirstNameTable() + d.FirstSortTable() + d.FirstWordList() +
                   d.FormatWordList() + d.DefaultSortTable() + d.SecondSortTable();
    // Absent texts add nothing; present ones add their length, so every reachable string is
    // actually read.
    auto text = [&](DescRef r) {
        if (auto t = r.Text())
            sum += static_cast<uint32_t>(t->size());
    };
    text(d.HitSetName());
    for (uint32_t i = 0; i < d.DataFileCount(); ++i)
        text(d.DataFileName(i));
    for (uint32_t i = 0; i < d.RecordTypeCount(); ++i) {
        text(d.RecordTypeName(i));
        sum += d.PhysicalFileOf(i).value_or(0) + d.ClassOfIndex(i).value_or(0);
    }
    for (uint32_t i = 0; i < d.IndexFileCount(); ++i)
        text(d.IndexFileName(i));
    for (uint32_t k = 0; k < d.KeyDefCount(); ++k) {
        text(d.KeyDefName(k));
        sum += d.KeyDef(k).U16(1).value_or(0);
    }
    for (uint32_t i = 0; i < d.RecTypeDescCount(); ++i) {
        DescRef r = d.RecTypeDescAt(i);
        uint16_t n = r.U16(4).value_or(0);
        // The count comes from the data itself, so a mutated count is capped at 64 fields to keep
        // the walk short.
        for (uint32_t f = 0; f < n && f < 64; ++f)
            sum += r.U16(6 + 2 * f).value_or(0);
    }
    // Reads one 16-bit entry from each of four consecutive sort tables, counting from
    // FirstSortTable.
    for (uint32_t t = 0; t < 4; ++t)
        sum += d.SortTable(d.FirstSortTable() + t).U16(2 * 0x54).value_or(0);
    for (uint32_t w = 0; w < 4; ++w)
        ForEachWord(d.WordList(d.FirstWordList() + w), [&](uint32_t, DescRef word) {
            text(word);
            return true;
        });
    for (uint32_t t = 0; t < 4; ++t) {
        ForEachName(d.NameList(d.FirstNameTable() + t), [&](uint32_t, DescRef n) {
            text(n);
            return true;
        }, 1024);
        ForEachName(d.ExtraNameLists().Element(t), [&](uint32_t, DescRef n) {
            text(n);
            return true;
        }, 1024);
    }
    for (uint32_t f = 0; f < 4; ++f) {
        DescRef fmt = d.DisplayFormat(f);
        // A display format keeps its item count in byte 5 and its item slots every 4 bytes from
        // offset 6, so item 1 is at 10.
        uint8_t items = fmt.U8(5).value_or(0);
        for (uint32_t i = 0; i < items; ++i) {
            DescRef item = fmt.Slot(6 + 4 * i);
            // An unreadable kind word falls back to 9, which is nonzero, so a damaged item takes
            // the second branch; kind 0 holds its text directly in slot 2.
            if (item.U16(0).value_or(9) == 0)
                text(item.Slot(2));
            else
                text(item.At(2).Slot(5));
        }
        sum += d.FormatGroup(f).U16(0).value_or(0);
    }
    text(d.ParentTable117());
    return sum;
}

// The sample description file, with the places that the cases patch.
struct ZxmFixture {
    std::string bytes;
    // r is the relocation count read from offset 32, and d is the 16-bit value read from offset 36
    // that the cases call D.
    uint32_t r = 0, d = 0, dataAt = 0;
    explicit ZxmFixture(const char *name = "dmg")
    {
        bytes = SampleDescription().Zxm(name);
        r = LoadLe16(&bytes[32]);
        d = LoadLe16(&bytes[36]);
        // The relocation table has r 16-bit entries starting at 38, and the data follows it; for
        // example, r = 5 gives dataAt = 48.
        dataAt = 38 + 2 * r;
    }
    void U16(uint32_t at, uint16_t v) { StoreLe16(&bytes[at], v); }
};

TEST_F(DbDescDamage, EveryTruncationOfADescriptionFile)
{
    // The unpatched file must load first, so every failure below is caused by the cut alone.
    ZxmFixture z;
    WriteZxm("dmg.zxm", z.bytes);
    ASSERT_TRUE(LoadDbDesc("dmg"));
    FreeDescription();
    // Lengths run from 0 to one byte short of the whole, so each header field and each data byte
    // is cut at least once.
    for (std::size_t len = 0; len < z.bytes.size(); ++len) {
        WriteZxm("dmg.zxm", z.bytes.substr(0, len));
        EXPECT_FALSE(LoadDbDesc("dmg")) << "length " << len;
    }
}

TEST_F(DbDescDamage, DescriptionFileFieldsOutsideTheData)
{
    struct Case {
        const char *what;
        std::function<void(ZxmFixture &)> patch;
        bool loads;
    };
    // Each case patches one field in a fresh copy; only the first case may load, which pins the
    // boundary between d - 15 and d - 16 at offset 34.
    const Case cases[] = {
        {"data just fits the working size", [](ZxmFixture &z) { z.U16(34, static_cast<uint16_t>(z.d - 15)); }, true},
        {"data larger than the working size", [](ZxmFixture &z) { z.U16(34, static_cast<uint16_t>(z.d - 16)); },
         false},
        {"relocation 0", [](ZxmFixture &z) { z.U16(38, 0); }, false},
        {"relocation 1", [](ZxmFixture &z) { z.U16(38, 1); }, false},
        {"relocation whose slot runs past D", [](ZxmFixture &z) { z.U16(38, static_cast<uint16_t>(z.d - 1)); },
         false},
        {"relocation past D", [](ZxmFixture &z) { z.U16(38, 0xFFFF); }, false},
        {"relocation target at D",
         [](ZxmFixture &z) { z.U16(z.dataAt + LoadLe16(&z.bytes[38 + 2]) - 2, static_cast<uint16_t>(z.d)); }, false},
        {"root place past D", [](ZxmFixture &z) { z.U16(z.dataAt + 16, static_cast<uint16_t>(z.d + 1)); }, false},
        {"root place below 4", [](ZxmFixture &z) { z.U16(z.dataAt + 16, 3); }, false},
        {"root place 0", [](ZxmFixture &z) { z.U16(z.dataAt + 16, 0); }, false},
        {"root running past D",
         [](ZxmFixture &z) { z.U16(z.dataAt + DescBuilder::kRootSlot, static_cast<uint16_t>(z.d - 176)); }, false},
        {"root at the data start",
         [](ZxmFixture &z) { z.U16(z.dataAt + DescBuilder::kRootSlot, 0); }, false},
        {"more relocations than the file holds",
         [](ZxmFixture &z) { z.U16(32, static_cast<uint16_t>(z.r + 2000)); }, false},
        {"D of 0", [](ZxmFixture &z) { z.U16(36, 0); }, false},
    };
    // A fresh fixture per case keeps patches from accumulating, and FreeDescription lets the next
    // load start with nothing held.
    for (const Case &c : cases) {
        ZxmFixture z;
        c.patch(z);
        WriteZxm("dmg.zxm", z.bytes);
        EXPECT_EQ(static_cast<bool>(LoadDbDesc("dmg")), c.loads) << c.what;
        FreeDescription();
    }
}

// The sample module with its layout.
struct PeFixture {
    std::string bytes;
    Pe32Layout layout;
    uint32_t imageBase = 0x10000000;
    // The loop finds the highest section end as virtual address (+12) plus raw size (+16); 8192
    // more is added, so a section at 0x1000 with 0x200 raw bytes gives 0x3200.
    uint32_t imageSize = 0; // what the loader allocates, without the offset
    PeFixture()
    {
        Pe32Writer w = SampleDescription().ModuleWriter(imageBase);
        bytes = w.Bytes();
        layout = w.layout;
        const uint32_t pe = layout.peHeader;
        uint32_t top = 0;
        for (uint32_t i = 0; i < LoadLe16(&bytes[pe + 6]); ++i) {
            const uint32_t e = layout.sectionTable + 40 * i;
            top = std::max(top, LoadLe32(&bytes[e + 12]) + LoadLe32(&bytes[e + 16]));
        }
        imageSize = top + 8192;
    }
    void U16(uint32_t at, uint16_t v) { StoreLe16(&bytes[at], v); }
    void U32(uint32_t at, uint32_t v) { StoreLe32(&bytes[at], v); }
    uint32_t Pe() const { return layout.peHeader; }
    uint32_t Section(uint32_t i) const { return layout.sectionTable + 40 * i; }
    // File offset of an address inside the first (data) section.
    uint32_t DataFile(uint32_t rva) const { return LoadLe32(&bytes[Section(0) + 20]) + rva - 0x1000; }
    // layout.exportFile is the file offset of the export directory, so k = 28 and k = 32 reach its
    // function-table and name-table fields.
    uint32_t ExportFile(uint32_t k) const { return layout.exportFile + k; }
    uint32_t RelocFile(uint32_t k) const { return layout.relocFile + k; }
};

TEST_F(DbDescDamage, EveryTruncationOfAModule)
{
    PeFixture p;
    std::string path = WriteModule("dmg.wlm", p.bytes);
    DescriptionBuffer place;
    // The whole module must load first; after that, each truncation must fail and leave the buffer
    // empty, so a failed load keeps no partial image.
    ASSERT_TRUE(LoadDescriptionImage(path.c_str(), &place));
    for (std::size_t len = 0; len < p.bytes.size(); ++len) {
        WriteModule("dmg.wlm", p.bytes.substr(0, len));
        EXPECT_FALSE(LoadDescriptionImage(path.c_str(), &place)) << "length " << len;
        EXPECT_TRUE(place.Empty());
    }
}

TEST_F(DbDescDamage, ModuleFieldsOutsideTheImage)
{
    using P = PeFixture;
    struct Case {
        const char *what;
        std::function<void(P &)> patch;
    };
    // Patches use the standard PE32 offsets: 60 for the PE header offset, PE+6 for the section
    // count, +20 for the optional-header size, +24 for the magic, +120 for the export directory,
    // +160 and +164 for the relocation directory, and +12, +16 and +20 inside a 40-byte section
    // entry.
    const Case cases[] = {
        {"no MZ", [](P &p) { p.bytes[1] = 'X'; }},
        {"PE header offset far out", [](P &p) { p.U32(60, 0xFFFFFFF0u); }},
        {"PE header too near the end of the headers", [](P &p) { p.U32(60, 4096 - 100); }},
        {"no PE signature", [](P &p) { p.U32(p.Pe(), 0x00004551); }},
        {"PE32+ magic", [](P &p) { p.U16(p.Pe() + 24, 0x20B); }},
        {"section table past the headers", [](P &p) { p.U16(p.Pe() + 6, 0xFFFF); }},
        {"optional header size far out", [](P &p) { p.U16(p.Pe() + 20, 0xFFFF); }},
        {"section address near 0xFFFFFFFF", [](P &p) { p.U32(p.Section(0) + 12, 0xFFFFF000u); }},
        {"section at the image limit", [](P &p) { p.U32(p.Section(0) + 12, kDescImageLimit); }},
        {"section raw size near 0xFFFFFFFF", [](P &p) { p.U32(p.Section(0) + 16, 0xFFFFFFF0u); }},
        {"raw data behind the file's end", [](P &p) { p.U32(p.Section(0) + 20, p.layout.fileSize); }},
        {"raw data pointer near 0xFFFFFFFF", [](P &p) { p.U32(p.Section(0) + 20, 0xFFFFFF00u); }},
        {"relocation block of size 0", [](P &p) { p.U32(p.RelocFile(4), 0); }},
        {"relocation block of size 4", [](P &p) { p.U32(p.RelocFile(4), 4); }},
        {"relocation block of huge size", [](P &p) { p.U32(p.RelocFile(4), 0xFFFFFFF0u); }},
        {"relocation block past the directory size", [](P &p) { p.U32(p.Pe() + 164, 8); }},
        {"relocation directory far out", [](P &p) { p.U32(p.Pe() + 160, 0xFFFFFFF0u); }},
        {"relocation page far out", [](P &p) { p.U32(p.RelocFile(0), 0xFFFFF000u); }},
        {"relocation target at the image end", [](P &p) { p.U32(p.RelocFile(0), p.imageSize - 3 - DescBuilder::kRootSlot); }},
        {"export directory far out", [](P &p) { p.U32(p.Pe() + 120, 0xFFFFFFF0u); }},
        {"export directory at the image end", [](P &p) { p.U32(p.Pe() + 120, p.imageSize - 39); }},
        {"function table far out", [](P &p) { p.U32(p.ExportFile(28), 0xFFFFFFFCu); }},
        {"name table far out", [](P &p) { p.U32(p.ExportFile(32), p.imageSize); }},
        {"first name at the image end", [](P &p) {
             // Subtracting the second section's virtual address turns the name-pointer table's RVA
             // into its distance from the export directory, which ExportFile then adds back to
             // reach the first name pointer in the file.
             uint32_t names = LoadLe32(&p.bytes[p.ExportFile(32)]) - LoadLe32(&p.bytes[p.layout.sectionTable + 40 + 12]);
             p.U32(p.ExportFile(names), p.imageSize - 19);
         }},
        {"root variable far out", [](P &p) {
             // The same conversion reaches the first entry of the function table, which is the
             // address of the root variable.
             uint32_t funcs = LoadLe32(&p.bytes[p.ExportFile(28)]) - LoadLe32(&p.bytes[p.layout.sectionTable + 40 + 12]);
             p.U32(p.ExportFile(funcs), 0xFFFFFFFEu);
         }},
        {"root outside the image", [](P &p) { p.U32(p.DataFile(0x1000 + DescBuilder::kRootSlot), p.imageBase + p.imageSize); }},
        {"root running past the image", [](P &p) {
             p.U32(p.DataFile(0x1000 + DescBuilder::kRootSlot), p.imageBase + p.imageSize - 176);
         }},
        {"root below the image base", [](P &p) { p.U32(p.DataFile(0x1000 + DescBuilder::kRootSlot), p.imageBase - 8); }},
    };
    // Each damaged module must give no root and must print nothing, unlike a good module, which
    // reports on stderr.
    for (const Case &c : cases) {
        PeFixture p;
        c.patch(p);
        WriteModule("dmg.wlm", p.bytes);
        testing::internal::CaptureStderr();
        DataBaseInformation d = LoadDbDesc("dmg");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_FALSE(d) << c.what;
        FreeDescription();
    }
    // The unpatched module loads.
    WriteModule("dmg.wlm", PeFixture().bytes);
    // The unpatched module does write to stderr, which shows that the empty-output checks above
    // are meaningful.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(LoadDbDesc("dmg"));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DbDescDamage, RandomMutationsOfBothKinds)
{
    // A fixed seed makes every run mutate the same bytes, so a failure can be reproduced.
    std::mt19937 rng(20261216);
    // The header name "mut" matches the name requested below, so an undamaged file would load.
    const std::string zxm = ZxmFixture("mut").bytes;
    const std::string pe = PeFixture().bytes;
    int zxmLoads = 0, peLoads = 0;
    for (int round = 0; round < 1500; ++round) {
        // Rounds alternate, with odd rounds mutating the module and even rounds the description
        // file.
        const bool module = round % 2 == 1;
        std::string bytes = module ? pe : zxm;
        const int changes = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < changes; ++i) {
            std::size_t at = rng() % bytes.size();
            // Half of the module mutations hit the headers, where most of
            // what the loader reads lies.
            if (module && i % 2 == 0)
                at = rng() % 512;
            // One write in four stores 0xFF, which pushes fields toward their largest values; the
            // others store a random byte.
            bytes[at] = static_cast<char>(rng() % 4 == 0 ? 0xFF : rng());
        }
        if (module)
            WriteModule("mut.wlm", bytes);
        else
            WriteZxm("mut.zxm", bytes);
        testing::internal::CaptureStderr();
        DataBaseInformation d = LoadDbDesc("mut");
        std::string err = testing::internal::GetCapturedStderr();
        // Whatever loads is walked in full, and it must still carry the values of its kind: module
        // loads report version 200 with a "NEWDBDESC: " line, while file loads report version 134,
        // name ZxDbDesc, and stay silent.
        if (d) {
            TouchAll(d);
            if (module) {
                ++peLoads;
                EXPECT_EQ(d.Version(), 200);
                EXPECT_EQ(err.rfind("NEWDBDESC: ", 0), 0u);
            } else {
                ++zxmLoads;
                EXPECT_EQ(d.Version(), 134);
                ASSERT_TRUE(d.Name());
                EXPECT_EQ(strcasecmp(std::string(*d.Name()).c_str(), "ZxDbDesc"), 0);
                EXPECT_EQ(err, "");
            }
        } else {
            EXPECT_EQ(err, "");
        }
        FreeDescription();
        // Removing the file means the next round, which is of the other kind, finds only the file
        // it writes itself.
        std::remove((module ? wlm_ + "/mut.wlm" : zxm_ + "/mut.zxm").c_str());
    }
    // Mutations that miss everything the loader checks still load.
    EXPECT_GT(zxmLoads, 0);
    EXPECT_GT(peLoads, 0);
}

TEST_F(DbDescDamage, TouchAllReachesTheSample)
{
    WriteZxm("dmg.zxm", ZxmFixture().bytes);
    DataBaseInformation d = LoadDbDesc("dmg");
    ASSERT_TRUE(d);
    // The sum must exceed the version's 134, so TouchAll reaches more than the version in the
    // sample.
    EXPECT_GT(TouchAll(d), 134u);
}

} // namespace

namespace {

int OpenDescriptors()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        // The entries include "." and ".." and this listing's own descriptor; because only counts
        // taken the same way are compared, these extras cancel.
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n;
}

TEST_F(DbDescDamage, FailedLoadsCloseTheirFiles)
{
    ZxmFixture z;
    PeFixture p;
    const int before = OpenDescriptors();
    // Each length cuts both the description file and a module 4096 bytes longer, and neither may
    // load.
    for (std::size_t len : {std::size_t(10), std::size_t(40), z.bytes.size() - 1}) {
        WriteZxm("dmg.zxm", z.bytes.substr(0, len));
        WriteModule("dmg.wlm", p.bytes.substr(0, len + 4096));
        EXPECT_FALSE(LoadDbDesc("dmg"));
    }
    // A complete file whose header name differs fails after it has been opened, which exercises
    // the close on that path as well.
    WriteZxm("dmg.zxm", SampleDescription().Zxm("other"));
    EXPECT_FALSE(LoadDbDesc("dmg"));
    EXPECT_EQ(OpenDescriptors(), before);
}

} // namespace

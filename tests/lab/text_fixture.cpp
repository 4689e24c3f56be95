/*
 * Sets up a test database and builders for records in its internal image format. TextTestBuilder
 * declares the data files, the record types and their field descriptors. RecMaker fills one record
 * image field by field and hands out its body bytes. TextTest opens the database before each test,
 * builds the description (the Describe hook runs before Build), and keeps it current through a
 * CurrentDescScope. Store and Rewrite write RecMaker bodies through the logical file of each
 * record's type.
 */
#include "text_fixture.h"

#include "common/lebytes.h"
#include "db/access.h"
#include "db/dataset.h"
#include "db/recops.h"

#include <cstdio>
#include <cstring>

namespace {

// The data file for each record type from 40 on; the builder and the TestDbSpec in SetUp both read
// it, so the two always agree.
const std::vector<uint8_t> kTypeFiles = {1, 2, 3, 4, 6, 7, 1, 2, 3};

} // namespace

DescBuilder TextTestBuilder()
{
    DescBuilder b;
    std::vector<std::string> files;
    for (int i = 1; i <= 7; ++i)
        files.push_back("adat" + std::to_string(i));
    b.DataFiles(1, files);
    b.RecordTypes(40, {"Konyv", "Resz", "Szerzo", "Szab", "Szablista", "Kapcs", "Oszt", "Kulcs", "Kulcsresz"},
                  kTypeFiles, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // RecTypeDescs starts at class 1, so slot i describes class i+1; 47 slots reach class 47 at
    // index 46, and slots left unset stay empty.
    std::vector<std::optional<RecTypeSpec>> descs(47);
    descs[0] = MakeRecTypeSpec(16,
                    {0x0604, 0x0A06, 0xC100, 0xA105, 0x0402, 0x0201, 0x8201, 0xA202, 0xD029, 0x4200, 0x8A06,
                     0x2105, 0x2202, 0x4100, 0x4100, 0x4100},
                    {29, 30, 17});
    descs[1] = MakeRecTypeSpec(16, {0x0402, 0x4100}, {17});
    descs[2] = MakeRecTypeSpec(16, {0x4100, 0x0A06}, {16});
    // Derived-text rule, fields 26 to 46.
    descs[3] = MakeRecTypeSpec(26, {0x0201, 0x4100, 0x0201, 0x4100, 0x4100, 0x4100, 0x0201, 0x0201, 0xD02B, 0x0201, 0x0402,
                         0x0402, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201, 0x0402, 0x0402, 0x0402});
    descs[4] = MakeRecTypeSpec(43, {0xD02B});
    // Joined-text rule, fields 38 to 46.
    descs[5] = MakeRecTypeSpec(38, {0xD02E, 0x0201, 0x4100, 0x4100, 0x4100, 0x4100, 0x0402, 0x0402, 0x0402});
    descs[6] = MakeRecTypeSpec(43, {0xD02D, 0x0201, 0x0402, 0x0402});
    descs[7] = MakeRecTypeSpec(45, {0x0201, 0xD030});
    descs[8] = MakeRecTypeSpec(41, {0x0201, 0xD02E, 0xD02B, 0x0201, 0x0201, 0x0201});
    descs[46] = MakeRecTypeSpec(1, {0x0402, 0x4100, 0x0604, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201, 0x0201,
                         0x0201, 0x0201, 0x0201, 0x0201});
    b.RecTypeDescs(1, descs);
    return b;
}

RecMaker::RecMaker(int type)
{
    EXPECT_EQ(NewEmptyLabRecord(&rec_, type), 1);
}

RecMaker::~RecMaker() { FreeLabRec(&rec_); }

RecMaker &RecMaker::Fixed(int f, const std::string &bytes)
{
    // The final argument 1 asks for fixed-size room; Var passes 0. When no room is found the
    // failure is recorded and nothing is copied.
    unsigned at = MakeFieldRoom(&rec_, f, static_cast<unsigned>(bytes.size()), 1);
    EXPECT_NE(at, kNoOffset) << "field " << f;
    if (at != kNoOffset)
        memcpy(ImageBody(rec_.image) + at, bytes.data(), bytes.size());
    return *this;
}

RecMaker &RecMaker::Var(int f, const std::string &bytes)
{
    unsigned at = MakeFieldRoom(&rec_, f, static_cast<unsigned>(bytes.size()), 0);
    EXPECT_NE(at, kNoOffset) << "field " << f;
    if (at != kNoOffset)
        memcpy(ImageBody(rec_.image) + at, bytes.data(), bytes.size());
    return *this;
}

RecMaker &RecMaker::U16(int f, uint16_t v)
{
    std::string s(2, '\0');
    StoreLe16(&s[0], v);
    return Fixed(f, s);
}

RecMaker &RecMaker::Link(int f, const RecordId &id)
{
    return Fixed(f, std::string(reinterpret_cast<const char *>(id.bytes), 6));
}

RecMaker &RecMaker::List(int f, const std::vector<std::string> &occurrences)
{
    std::string s;
    size_t n = occurrences.size();
    // A count below 256 takes one byte; a larger count is written as a zero byte followed by the
    // count as a little-endian 16-bit value.
    if (n < 256) {
        s += static_cast<char>(n);
    } else {
        s += '\0';
        s += static_cast<char>(n & 0xFF);
        s += static_cast<char>(n >> 8);
    }
    // Each of the n-1 offsets is the running end of an occurrence, so the first start of 0 is
    // implied: {"ab","cde"} gives 02, 02 00, "abcde".
    size_t offset = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        offset += occurrences[i].size();
        s += static_cast<char>(offset & 0xFF);
        s += static_cast<char>(offset >> 8);
    }
    for (const std::string &o : occurrences)
        s += o;
    return Var(f, s);
}

RecMaker &RecMaker::Texts(int f, const std::vector<std::string> &internal)
{
    std::vector<std::string> occ;
    for (const std::string &t : internal)
        occ.push_back(t + std::string(1, '\0'));
    return List(f, occ);
}

RecMaker &RecMaker::Links(int f, const std::vector<RecordId> &ids)
{
    // One count byte followed by each identifier's 6 bytes, with no offsets because every entry
    // has the same size.
    std::string s(1, static_cast<char>(ids.size()));
    for (const RecordId &id : ids)
        s.append(reinterpret_cast<const char *>(id.bytes), 6);
    return Var(f, s);
}

RecMaker &RecMaker::Subs(int f, const std::vector<const RecMaker *> &subs)
{
    std::vector<std::string> occ;
    for (const RecMaker *r : subs)
        occ.push_back(r->Body());
    return List(f, occ);
}

std::string RecMaker::Body() const
{
    // The body starts after the image header, and its length is the little-endian 16-bit value
    // stored at kImageDataLength.
    return std::string(reinterpret_cast<const char *>(rec_.image + kImageHeaderSize),
                       LoadLe16(rec_.image + kImageDataLength));
}

void TextTest::SetUp()
{
    savedAccess_ = RecordAccessMode;
    RecordAccessMode = kAccessWrite;
    TestDbSpec spec;
    spec.typeFiles = kTypeFiles;
    db_.reset(new TestDatabase(dir_, spec));
    memset(&request_, 0, sizeof request_);
    snprintf(request_.name, sizeof request_.name, "testdb");
    // Opens both the description and the data files; request_ is zeroed first so that every other
    // field is 0.
    request_.flags = kDbDescription | kDbDataFiles;
    ASSERT_EQ(OpenDatabase(&request_), 0u);
    DescBuilder b = TextTestBuilder();
    Describe(b);
    desc_ = b.Build();
    scope_.reset(new CurrentDescScope(*desc_));
}

void TextTest::TearDown()
{
    // The scope is released before the database is closed, and the access mode saved in SetUp is
    // restored last.
    scope_.reset();
    CloseDatabase(&request_);
    RecordAccessMode = savedAccess_;
}

RecordId TextTest::Store(int type, const std::string &body)
{
    uint8_t file = 255;
    EXPECT_EQ(OpenLogicalFile(static_cast<uint8_t>(type), &file), 0u);
    RecordId id;
    // The identifier carries only the type; the others are 0 when AddRecord is called, and the id
    // is returned after that call.
    SetRecordId(&id, 0, static_cast<unsigned>(type), 0);
    EXPECT_EQ(AddRecord(file, &id, static_cast<uint16_t>(body.size()), body.data(), nullptr, nullptr), 0);
    return id;
}

RecordId TextTest::Store(const RecMaker &r)
{
    // get() is non-const, so the const maker is cast to read its record type.
    RecMaker &m = const_cast<RecMaker &>(r);
    return Store(LabRecType(m.get()), r.Body());
}

void TextTest::Redescribe(const std::function<void(DescBuilder &)> &describe)
{
    // The scope is dropped before desc_ is moved. The new builder holds only the base types plus
    // describe's additions; Describe is not called again.
    scope_.reset();
    old_.push_back(std::move(desc_));
    DescBuilder b = TextTestBuilder();
    describe(b);
    desc_ = b.Build();
    scope_.reset(new CurrentDescScope(*desc_));
}

void TextTest::Rewrite(const RecordId &id, const RecMaker &r)
{
    uint8_t file = 255;
    ASSERT_EQ(OpenLogicalFile(static_cast<uint8_t>(RecordIdType(&id)), &file), 0u);
    // RewriteRecord takes a non-const pointer, so a copy is passed and the caller's id stays
    // unchanged.
    RecordId copy = id;
    std::string body = r.Body();
    ASSERT_EQ(RewriteRecord(file, &copy, static_cast<uint16_t>(body.size()), body.data()), 0);
}

RecTypeSpec MakeRecTypeSpec(uint8_t first, std::vector<uint16_t> types, std::vector<uint8_t> mains)
{
    RecTypeSpec s;
    s.firstField = first;
    s.types = std::move(types);
    // Only the first three main fields are kept; slots with no entry keep RecTypeSpec's defaults.
    for (size_t i = 0; i < mains.size() && i < 3; ++i)
        s.mainFields[i] = mains[i];
    return s;
}

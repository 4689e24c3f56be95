/*
 * Creates a test database on disk and gives tests byte-level access to it. The constructor points
 * three DirectoryTable entries at the temporary directory and writes the description through
 * DescBuilder. Then, for each physical file, it creates the file through the record engine under
 * write access, writes the information record into file 5, closes the file and overwrites its
 * stamp block with pwrite. The accessors read or patch fixed offsets of the closed files directly,
 * while InfoRecord and AddRecords reopen a file through the engine. The destructor restores the
 * saved table entries, so overlapping TestDatabase objects must be destroyed in reverse order of
 * creation.
 */
#include "dbmaker.h"

#include "common/filekind.h"
#include "common/lebytes.h"
#include "common/recordid.h"
#include "db/access.h"
#include "db/recops.h"
#include "descbuilder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// Start of the 32-byte stamp block that the constructor writes and that StampBlock, Identity and
// Generation read back.
constexpr off_t kStampAt = 128;
constexpr off_t kErrorFlagsAt = 753;

// Overwrites bytes in place: without O_CREAT or O_TRUNC the file must already exist, and it keeps
// its length unless the write runs past the end. A failed open or a short write throws, after
// closing any open descriptor.
void PatchFile(const std::string &path, off_t at, const std::string &bytes)
{
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0 || pwrite(fd, bytes.data(), bytes.size(), at) != (ssize_t)bytes.size()) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("cannot patch " + path);
    }
    close(fd);
}

// Any failure, whether a missing file or fewer than n bytes (reading past the end, say), yields an
// empty string rather than a partial one, and callers treat empty as unreadable.
std::string ReadAt(const std::string &path, off_t at, size_t n)
{
    std::string bytes(n, '\0');
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "";
    const ssize_t got = pread(fd, &bytes[0], n, at);
    close(fd);
    return got == (ssize_t)n ? bytes : "";
}

// Little-endian: the default identity 0x1122334455667788 is stored as the bytes 88 77 66 55 44 33
// 22 11.
std::string Le64(uint64_t v)
{
    std::string s(8, '\0');
    StoreLe64(&s[0], v);
    return s;
}

// Keeps the access setting of the record engine for a scope.
struct AccessScope {
    // Captured by the member initializer before the constructor body changes the mode, so the
    // destructor restores it even when the scope ends by an exception.
    uint32_t saved = RecordAccessMode;
    explicit AccessScope(uint32_t mode) { RecordAccessMode = mode; }
    ~AccessScope() { RecordAccessMode = saved; }
};

} // namespace

// Day in bytes 0-3 and tick in bytes 4-7, both little-endian; the default stamp (738000,
// 0x00050100) gives D0 42 0B 00 00 01 05 00.
std::string TestDatabase::StampBytes(TestStamp stamp)
{
    std::string s(8, '\0');
    StoreLe32(&s[0], stamp.day);
    StoreLe32(&s[4], stamp.tick);
    return s;
}

// Data file i is named adat<firstPhysical+i>. Record type firstType+i is named tipus<firstType+i>,
// takes that same number as its class and maps to typeFiles[i]; with the defaults, types 40-45 go
// to files 1, 2, 3, 4, 6 and 7. describe runs after these, so its additions land in the same
// builder.
void TestDatabase::WriteDescription(const std::function<void(DescBuilder &)> &describe) const
{
    DescBuilder b;
    std::vector<std::string> names;
    for (int i = 0; i < spec_.fileCount; i++)
        names.push_back("adat" + std::to_string(spec_.firstPhysical + i));
    b.DataFiles(spec_.firstPhysical, names);
    std::vector<std::string> typeNames;
    std::vector<uint8_t> classes;
    for (size_t i = 0; i < spec_.typeFiles.size(); i++) {
        typeNames.push_back("tipus" + std::to_string(spec_.firstType + i));
        classes.push_back((uint8_t)(spec_.firstType + i));
    }
    b.RecordTypes(spec_.firstType, typeNames, spec_.typeFiles, classes);
    if (describe)
        describe(b);
    dir_.write("zxm/" + spec_.name + ".zxm", b.Zxm(spec_.name));
}

TestDatabase::TestDatabase(const TempDir &dir, const TestDbSpec &spec) : dir_(dir), spec_(spec)
{
    // The table is filled once per process; after that the entries are the
    // test's to point.
    ResolveDirectories();
    // Saved before being repointed, so the destructor can put the previous values back.
    saved_[0] = DirectoryTable[kDirDescription];
    saved_[1] = DirectoryTable[kDirModule];
    saved_[2] = DirectoryTable[kDirData];
    descDir_ = dir.file("zxm");
    mkdir(descDir_.c_str(), 0755);
    // The table keeps raw pointers into descDir_ and into the TempDir's path string, so the
    // TempDir must outlive this object and descDir_ must not change while the entries point at it.
    DirectoryTable[kDirDescription] = descDir_.c_str();
    DirectoryTable[kDirModule] = descDir_.c_str();
    DirectoryTable[kDirData] = dir.path().c_str();

    WriteDescription(spec.describe);

    // Write access covers file creation and the rewrite of the information record; the previous
    // mode returns when the constructor ends or throws.
    AccessScope access(kAccessWrite);
    // Identity (8 bytes), then lastOpen as the generation (8 bytes), then 16 filler bytes: the 32
    // bytes StampBlock reads back.
    const std::string stamp = Le64(spec.identity) + StampBytes(spec.lastOpen) + std::string(16, '\x5A');
    for (int i = 0; i < spec.fileCount; i++) {
        const uint8_t physical = (uint8_t)(spec.firstPhysical + i);
        uint8_t number = 0;
        // The engine reports the open file's number through number, and the later calls use it
        // rather than the path.
        if (CreateRecordFile(FilePath(physical).c_str(), &number, "", 0) != 0)
            throw std::runtime_error("cannot create " + FilePath(physical));
        // Only physical file 5 gets an information record, and only when firstPhysical and
        // fileCount include it.
        if (physical == 5 && spec.infoRecord) {
            // Zero-filled to the stored length, and each field is written only when the length
            // reaches its end: infoLength 30 keeps format (bytes 0-1) and identity (bytes 2-9) but
            // gets no stamp at 26 and no flags at 74.
            std::string info(spec.infoLength, '\0');
            if (spec.infoLength >= 2)
                StoreLe16(&info[0], spec.infoFormat);
            if (spec.infoLength >= 10)
                info.replace(2, 8, Le64(spec.identity));
            if (spec.infoLength >= 34)
                info.replace(26, 8, StampBytes(spec.lastOpen));
            if (spec.infoLength >= 78)
                StoreLe32(&info[74], spec.infoFlags);
            RecordId id;
            SetRecordId(&id, 0, 0, 1);
            if (RewriteRecord(number, &id, (uint16_t)info.size(), info.data()) != 0)
                throw std::runtime_error("cannot write the information record");
        }
        if (CloseRecordFile(number) != 0)
            throw std::runtime_error("cannot close " + FilePath(physical));
        // Patched only after the close, so this is the last write to those bytes.
        PatchFile(FilePath(physical), kStampAt, stamp);
    }
}

TestDatabase::~TestDatabase()
{
    DirectoryTable[kDirDescription] = saved_[0];
    DirectoryTable[kDirModule] = saved_[1];
    DirectoryTable[kDirData] = saved_[2];
}

// Files on disk carry .dbf, while the description names them bare adat<n>.
std::string TestDatabase::FilePath(uint8_t physical) const
{
    return dir_.file("adat" + std::to_string(physical) + ".dbf");
}

std::string TestDatabase::StampBlock(uint8_t physical) const
{
    return ReadAt(FilePath(physical), kStampAt, 32);
}

std::string TestDatabase::Identity(uint8_t physical) const
{
    return ReadAt(FilePath(physical), kStampAt, 8);
}

std::string TestDatabase::Generation(uint8_t physical) const
{
    return ReadAt(FilePath(physical), kStampAt + 8, 8);
}

void TestDatabase::SetStampBlock(uint8_t physical, uint64_t identity, TestStamp generation) const
{
    PatchFile(FilePath(physical), kStampAt, Le64(identity) + StampBytes(generation));
}

uint8_t TestDatabase::ErrorFlags(uint8_t physical) const
{
    const std::string b = ReadAt(FilePath(physical), kErrorFlagsAt, 1);
    // 0xFF stands for a byte that could not be read.
    return b.empty() ? 0xFF : (uint8_t)b[0];
}

void TestDatabase::SetErrorFlags(uint8_t physical, uint8_t flags) const
{
    PatchFile(FilePath(physical), kErrorFlagsAt, std::string(1, (char)flags));
}

std::string TestDatabase::InfoRecord() const
{
    // Mode 0 is used for reading; the file is opened and closed again on each call.
    AccessScope access(0);
    uint8_t number = 0;
    if (OpenRecordFile(FilePath(5).c_str(), &number) != 0)
        return "";
    RecordId id;
    SetRecordId(&id, 0, 0, 1);
    uint16_t length = 0;
    void *buffer = nullptr;
    std::string bytes;
    if (ReadRecord(number, &id, &length, &buffer) == 0 && buffer != nullptr)
        bytes.assign(static_cast<const char *>(buffer), length);
    // The engine's buffer is released through its memory hooks whenever one was handed back, even
    // when the read reported an error.
    if (buffer != nullptr)
        RecordMemoryHooks.release(buffer);
    CloseRecordFile(number);
    return bytes;
}

std::vector<uint32_t> TestDatabase::AddRecords(uint8_t type, int count, int size) const
{
    // The subtraction wraps in uint8_t, so a type below firstType (39 with firstType 40) gives
    // index 255 and is rejected like a type past the last one.
    const size_t index = (size_t)(uint8_t)(type - spec_.firstType);
    if (index >= spec_.typeFiles.size())
        throw std::runtime_error("no such record type");
    AccessScope access(kAccessWrite);
    uint8_t number = 0;
    if (OpenRecordFile(FilePath(spec_.typeFiles[index]).c_str(), &number) != 0)
        throw std::runtime_error("cannot open a data file");
    std::vector<uint32_t> numbers;
    for (int i = 0; i < count; i++) {
        // Record i is filled with the letter 'a' + i % 26, so the 27th record repeats 'a'.
        std::string data((size_t)size, (char)('a' + i % 26));
        RecordId id;
        SetRecordId(&id, 0, type, 0);
        if (AddRecord(number, &id, (uint16_t)data.size(), data.data(), nullptr, nullptr) != 0)
            throw std::runtime_error("cannot add a record");
        // The number is taken from id after AddRecord, which received id by pointer with number 0.
        numbers.push_back(RecordIdNumber(&id));
    }
    CloseRecordFile(number);
    return numbers;
}

// LoadDbDesc: module or description file, the parent of a description
// file, and the conversion of its name tables from CWI; the process-wide
// description buffer and its release.
#include "db/dbdesc.h"
#include "db/dbdesc_load.h"

#include "common/filekind.h"
#include "common/lebytes.h"
#include "common/strutil.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

DescriptionBuffer DescriptionBuffers;

void DescriptionBuffer::Adopt(std::vector<uint8_t> &&bytes)
{
    bytes_ = std::move(bytes);
    arena_.bytes = bytes_.empty() ? nullptr : bytes_.data();
    arena_.size = static_cast<uint32_t>(bytes_.size());
}

void DescriptionBuffer::Release()
{
    std::vector<uint8_t>().swap(bytes_);
    arena_.bytes = nullptr;
    arena_.size = 0;
}

namespace {

constexpr std::size_t kNameBufferSize = 16; // zero-filled; the base name has at most 8 characters
constexpr uint32_t kInheritedSlots[] = {kDbiParentTable117, kDbiParentTable49,  kDbiParentTable61,
                                        kDbiParentTable69,  kDbiExtraNameLists, kDbiNameTables};

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

DataBaseInformation Publish(std::vector<uint8_t> &&bytes, uint32_t root)
{
    DescriptionBuffers.Adopt(std::move(bytes));
    return DescriptionBuffers.RootAt(root);
}

// Converts the texts of a loaded description file from CWI to ISO-8859-2,
// each text once, however many slots name it.
class NameConverter {
public:
    explicit NameConverter(std::vector<uint8_t> &arena) : arena_(arena), done_(arena.size(), false) {}

    uint32_t SlotAt(uint64_t at) const
    {
        return at + 4 <= arena_.size() ? LoadLe32(arena_.data() + at) : 0;
    }

    void Text(uint32_t at)
    {
        if (at == 0 || at >= arena_.size() || done_[at])
            return;
        if (std::memchr(arena_.data() + at, 0, arena_.size() - at) == nullptr)
            return; // unterminated: left alone, and absent to every reader
        done_[at] = true;
        CwiToLatin2InPlace(reinterpret_cast<char *>(arena_.data() + at));
    }

    // A counted table of text slots; null slots are skipped.
    void CountedTable(uint32_t table, uint32_t count)
    {
        if (table == 0)
            return;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = static_cast<uint64_t>(table) + 4ull * i;
            if (at + 4 > arena_.size())
                return;
            Text(SlotAt(at));
        }
    }

    // A table of count name lists, each ended by a null slot; the table
    // ends early at a null slot.
    void ListTable(uint32_t table, uint32_t count)
    {
        if (table == 0)
            return;
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t list = SlotAt(static_cast<uint64_t>(table) + 4ull * j);
            if (list == 0)
                return;
            for (uint64_t at = list; at + 4 <= arena_.size(); at += 4) {
                const uint32_t text = SlotAt(at);
                if (text == 0)
                    break;
                Text(text);
            }
        }
    }

private:
    std::vector<uint8_t> &arena_;
    std::vector<bool> done_;
};

uint32_t RootSlot(const std::vector<uint8_t> &arena, uint32_t root, uint32_t field)
{
    return LoadLe32(arena.data() + root + field);
}

DataBaseInformation LoadDescriptionFile(const char *name)
{
    const std::size_t len = std::strlen(name);
    char base[kNameBufferSize] = {};
    for (std::size_t i = 0; i < len && i < 8; ++i)
        base[i] = LowerAscii(name[i]);

    const char *parent = nullptr;
    if (len <= 8) {
        const char last = LowerAscii(name[len - 1]);
        if (last == 'r') {
            parent = "dbdescp";
        } else if (last == 'a') {
            parent = "dbdesca";
            base[6] = 's';
        }
    }

    std::vector<uint8_t> arena(2, 0);
    const uint32_t root = AppendDescriptionFile(arena, base);
    if (root == 0)
        return DataBaseInformation();

    uint32_t nameTableCount = arena[root + kDbiNameTableCount];
    uint32_t extraListCount = arena[root + kDbiExtraListCount];
    if (parent != nullptr) {
        const uint32_t proot = AppendDescriptionFile(arena, parent);
        if (proot == 0)
            return DataBaseInformation();
        for (uint32_t field : kInheritedSlots) {
            if (RootSlot(arena, root, field) != 0)
                continue;
            StoreLe32(arena.data() + root + field, RootSlot(arena, proot, field));
            // A list table taken from the parent is walked with the
            // parent's count of lists.
            if (field == kDbiNameTables)
                nameTableCount = arena[proot + kDbiNameTableCount];
            if (field == kDbiExtraNameLists)
                extraListCount = arena[proot + kDbiExtraListCount];
        }
    }

    NameConverter conv(arena);
    conv.CountedTable(RootSlot(arena, root, kDbiKeyDefNames), LoadLe16(arena.data() + root + kDbiKeyDefCount));
    conv.CountedTable(RootSlot(arena, root, kDbiRecordTypeNames), arena[root + kDbiRecordTypeCount]);
    conv.ListTable(RootSlot(arena, root, kDbiNameTables), nameTableCount);
    conv.ListTable(RootSlot(arena, root, kDbiExtraNameLists), extraListCount);
    return Publish(std::move(arena), root);
}

} // namespace

DataBaseInformation LoadDbDesc(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return DataBaseInformation();
    // The description and module entries of the directory table are only
    // known once the directories are resolved.
    ResolveDirectories();

    char path[4096];
    std::vector<uint8_t> image;
    if (strcasecmp(name, "dbdescn") == 0) {
        if (BuildPath(path, sizeof path, name, kFileKindDescription, DirectoryTable[kDirDescription]) == nullptr)
            return DataBaseInformation();
        const uint32_t root = ReadDescriptionImage(path, image);
        return root != 0 ? Publish(std::move(image), root) : DataBaseInformation();
    }

    if (BuildPath(path, sizeof path, name, kFileKindModule, DirectoryTable[kDirModule]) != nullptr) {
        const uint32_t root = ReadDescriptionImage(path, image);
        if (root != 0) {
            std::fprintf(stderr, "NEWDBDESC: %s\n", path);
            return Publish(std::move(image), root);
        }
    }
    return LoadDescriptionFile(name);
}

DataBaseInformation LoadDbDescBlob(const char *baseName)
{
    std::vector<uint8_t> arena(2, 0);
    const uint32_t root = AppendDescriptionFile(arena, baseName);
    return root != 0 ? Publish(std::move(arena), root) : DataBaseInformation();
}

void FreeDescription()
{
    DescriptionBuffers.Release();
    CurrentDbDesc = DataBaseInformation();
}

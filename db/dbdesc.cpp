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

// Converts the texts of a loaded description file from CWI to ISO-8859-2
// in place, each byte at most once, in time linear in the arena.
//
// First the tables are walked and the text places collected; the bytes of
// every slot walked and of every root are fixed: a text that starts on them
// is refused as lying outside the names, and a text that runs onto them is
// converted only up to them, so no pointer or root field is ever changed by
// a conversion.  A list is walked only up to a slot that an earlier walk has
// read: from there on it is the same walk again.  Then each text is
// converted up to its terminator or the first byte already converted (a
// text that starts inside another one); a text with no terminator behind it
// in the arena is left alone, and is absent to every reader.
class NameConverter {
public:
    NameConverter(std::vector<uint8_t> &arena, const uint32_t *roots, std::size_t rootCount)
        : arena_(arena), state_(arena.size(), 0)
    {
        rootCount_ = rootCount < 2 ? rootCount : 2;
        for (std::size_t i = 0; i < rootCount_; ++i) {
            roots_[i] = roots[i];
            Fix(roots[i], kDbiRootSize);
        }
        // The terminator of every terminated text lies at or before the
        // arena's last zero byte.
        for (std::size_t i = arena_.size(); i-- > 0;) {
            if (arena_[i] == 0) {
                lastZero_ = static_cast<int64_t>(i);
                break;
            }
        }
    }

    // A counted table of text slots; null slots are skipped.  The table
    // ends where it leaves the arena or reaches a root.
    void CountedTable(uint32_t table, uint32_t count)
    {
        if (table == 0)
            return;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = static_cast<uint64_t>(table) + 4ull * i;
            if (!SlotReadable(at))
                return;
            Fix(at, 4);
            Collect(LoadLe32(arena_.data() + at));
        }
    }

    // A table of count name lists, each ended by a null slot; the table
    // ends early at a null slot.  A list that starts outside the arena or
    // in a root is skipped.
    void ListTable(uint32_t table, uint32_t count)
    {
        if (table == 0)
            return;
        for (uint32_t j = 0; j < count; ++j) {
            const uint64_t entry = static_cast<uint64_t>(table) + 4ull * j;
            if (!SlotReadable(entry))
                return;
            Fix(entry, 4);
            const uint32_t list = LoadLe32(arena_.data() + entry);
            if (list == 0)
                return;
            for (uint64_t at = list; SlotReadable(at) && !(state_[at] & kWalked); at += 4) {
                state_[at] |= kWalked;
                Fix(at, 4);
                const uint32_t text = LoadLe32(arena_.data() + at);
                if (text == 0)
                    break;
                Collect(text);
            }
        }
    }

    // Converts every text collected.
    void Convert()
    {
        for (uint32_t at : texts_)
            ConvertText(at);
    }

private:
    enum : uint8_t {
        kFixed = 1,     // a slot or root byte: never converted
        kConverted = 2, // converted already
        kWalked = 4     // a list walk has read the slot that starts here
    };

    bool InRoot(uint64_t at, uint64_t n) const
    {
        for (std::size_t i = 0; i < rootCount_; ++i)
            if (at < static_cast<uint64_t>(roots_[i]) + kDbiRootSize && roots_[i] < at + n)
                return true;
        return false;
    }
    bool SlotReadable(uint64_t at) const { return at + 4 <= arena_.size() && !InRoot(at, 4); }

    void Fix(uint64_t at, uint64_t n)
    {
        for (uint64_t i = at; i < at + n && i < state_.size(); ++i)
            state_[i] |= kFixed;
    }

    void Collect(uint32_t at)
    {
        if (at != 0 && at < arena_.size())
            texts_.push_back(at);
    }

    void ConvertText(uint32_t at)
    {
        if (static_cast<int64_t>(at) > lastZero_ || (state_[at] & (kFixed | kConverted)))
            return;
        uint32_t end = at;
        while (arena_[end] != 0 && state_[end] == 0)
            state_[end++] = kConverted;
        if (end == at)
            return;
        // The converter runs to a terminator: one is put at the end for the
        // moment when the text stops at a byte that is not converted again.
        char *text = reinterpret_cast<char *>(arena_.data());
        const char saved = text[end];
        text[end] = '\0';
        CwiToLatin2InPlace(text + at);
        text[end] = saved;
    }

    std::vector<uint8_t> &arena_;
    std::vector<uint8_t> state_;
    std::vector<uint32_t> texts_;
    uint32_t roots_[2] = {};
    std::size_t rootCount_ = 0;
    int64_t lastZero_ = -1;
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
    uint32_t proot = 0;
    if (parent != nullptr) {
        proot = AppendDescriptionFile(arena, parent);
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

    const uint32_t roots[2] = {root, proot};
    NameConverter conv(arena, roots, proot != 0 ? 2 : 1);
    conv.CountedTable(RootSlot(arena, root, kDbiKeyDefNames), LoadLe16(arena.data() + root + kDbiKeyDefCount));
    conv.CountedTable(RootSlot(arena, root, kDbiRecordTypeNames), arena[root + kDbiRecordTypeCount]);
    conv.ListTable(RootSlot(arena, root, kDbiNameTables), nameTableCount);
    conv.ListTable(RootSlot(arena, root, kDbiExtraNameLists), extraListCount);
    conv.Convert();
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

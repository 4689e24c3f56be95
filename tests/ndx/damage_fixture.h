// The files that the damage tests spoil: a database index file "ix.ndx" with
// a unique text index (variable layout) and a u32 index (fixed layout), and
// optionally a multi-valued text index whose lists go to "ix.pos"; and a
// hit-set file "hs.tth".  The keys and data that fill them are made here too.
#ifndef ZX_TESTS_NDX_DAMAGE_FIXTURE_H
#define ZX_TESTS_NDX_DAMAGE_FIXTURE_H

#include <cstdio>
#include <memory>
#include <string>

#include "ndx/it_cmp.h"
#include "support/descbuilder.h"
#include "files_fixture.h"

constexpr int kDamageTextId = 3;       // text keys, unique, in "ix.ndx"
constexpr int kDamageU32Id = 4;        // u32 keys in the same file (another layout)
constexpr int kDamageListId = 5;       // text keys with lists of records, in "ix.pos"
constexpr int kDamageHitSetId = 1152;  // the first hit set of "hs.tth"

// Text key i: five digits, then 40 letters, so that pages hold few keys.
inline std::string DamageKeyText(int i)
{
    char head[16];
    std::snprintf(head, sizeof head, "%05d", i);
    return std::string(head) + std::string(40, static_cast<char>(0x54 + i % 20));
}

// The data of a key: the identifier of record number of type 48, version 1.
inline IndexData DamageRecordData(uint32_t number)
{
    IndexData v = {};
    StoreLe24(v.bytes, number);
    v.bytes[3] = 48;
    StoreLe16(v.bytes + 4, 1);
    return v;
}

class DamageFilesTest : public FilesTest {
protected:
    // The description of the files; listIndex adds the multi-valued index.
    void DescribeFiles(bool listIndex)
    {
        DescBuilder b;
        b.IndexFiles(1, {"ix"});
        KeyDefSpec text, u32, list;
        text.file = 1;
        text.keyType = KEY_TEXT;
        text.flags = kIndexUnique;
        u32.file = 1;
        u32.keyType = KEY_U32;
        u32.flags = 0;
        list.file = 1;
        list.keyType = KEY_TEXT;
        list.flags = kIndexMultiValued;
        if (listIndex)
            b.KeyDefinitions(kDamageTextId, {text, u32, list});
        else
            b.KeyDefinitions(kDamageTextId, {text, u32});
        b.HitSetName("hs");
        desc_ = b.Build();
        scope_ = std::make_unique<CurrentDescScope>(*desc_);
    }
    void TearDown() override
    {
        CloseIndexFiles(-1);
        scope_.reset();
        FilesTest::TearDown();
    }

    std::string IndexPath() const { return dir_.file("ix.ndx"); }
    std::string HitSetPath() const { return dir_.file("hs.tth"); }
    std::string ListPath() const { return dir_.file("ix.pos"); }

    std::unique_ptr<BuiltDescription> desc_;
    std::unique_ptr<CurrentDescScope> scope_;
};

#endif

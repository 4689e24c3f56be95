// Derived-text hit sets filled from stored records: their keys are the
// records' display texts (LinkKeyText) cut to 127 bytes.
#include "lab/dispfmt.h"
#include "lab/linkkey.h"

#include "ndx/it_cache.h"
#include "ndx/it_collate.h"
#include "ndx/it_entry.h"
#include "ndx/it_files.h"
#include "text_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Points the hit-set file and the index globals at this test's directory and settings, and
// restores them afterwards so later tests see the saved values.
class DerivedHitSets : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        // Saved here and restored in TearDown; otherwise the plain sort table and 64-page cache
        // would remain in effect for every later test.
        savedSort_ = IndexDefaultSortTable;
        savedPages_ = IndexCachePages;
        IndexDefaultSortTable = SORT_TABLE_PLAIN;
        IndexCachePages = 64;
        // Resets the counter so the first created set gets kFirstTemporaryId, which the test
        // checks as the lower bound.
        TemporaryIdCounter = kFirstTemporaryId;
        // Each test gets its own hit-set file; a failed open stops the test in SetUp.
        HitSetFileSet = OpenIndexFile(dir_.file("hs.tth").c_str(), "t", 0, 0);
        ASSERT_GE(HitSetFileSet, 0);
    }
    void TearDown() override
    {
        // The files are closed before HitSetFileSet is cleared, so nothing is left referring to a
        // closed handle.
        CloseIndexFiles(-1);
        HitSetFileSet = -1;
        IndexDefaultSortTable = savedSort_;
        IndexCachePages = savedPages_;
        TextTest::TearDown();
    }
    // Puts the format in slot 3, with slots 0 to 2 empty. Title and note are mandatory items of
    // width 300 and the note has the prefix " / ", so a record with only a note still starts with
    // " / ".
    void Describe(DescBuilder &b) override
    {
        FieldItemSpec title;
        title.field = 29;
        title.width = 300;
        title.flags = 0x4004;
        FieldItemSpec note;
        note.field = 30;
        note.width = 300;
        note.flags = 0x4004;
        note.prefix = In(" / ");
        // Class 1, limit 400, at most 5 producing items; the limit exceeds the 127-byte key, so
        // only the key cut shortens texts.
        uint32_t f = b.DisplayFormat(1, 400, 5, {b.FieldItem(title), b.FieldItem(note)});
        b.DisplayFormats({0, 0, 0, f});
    }

    unsigned savedSort_ = 0;
    uint32_t savedPages_ = 0;
};

// Mirrors the cut applied to keys: at most 127 bytes, and a null text becomes an empty key.
std::string KeyOf(const char *text)
{
    std::string t(text ? text : "");
    return t.substr(0, std::min<size_t>(t.size(), 127));
}

TEST_F(DerivedHitSets, KeysAreTheRecordsDisplayTexts)
{
    EXPECT_EQ(DerivedTextSource, &LinkKeyTextSource);
    std::vector<RecordId> ids;
    // Covers title with note, title only, a 200-byte title, neither field, and note only; an id
    // that was never stored is added below.
    const std::vector<std::pair<std::string, std::string>> books = {
        {"Zebra", ""}, {"Apple", "pie"}, {std::string(200, 'L'), ""}, {"", ""}, {"", "only a note"},
    };
    for (const auto &b : books) {
        RecMaker r(kBookType);
        if (!b.first.empty())
            r.Text(29, In(b.first));
        if (!b.second.empty())
            r.Text(30, In(b.second));
        ids.push_back(Store(r));
    }
    RecordId missing;
    SetRecordId(&missing, 999, kBookType, 1);
    ids.push_back(missing);

    // The returned set number must be a temporary id, at least kFirstTemporaryId.
    const int set = CreateKeyIndex(3, 1, 0);
    ASSERT_GE(set, kFirstTemporaryId);
    std::multimap<std::string, std::string> want;
    for (const RecordId &id : ids) {
        // Each id, stored or not, must add exactly one entry.
        ASSERT_EQ(IndexRecordKeyById(set, &id, nullptr, 1), 1);
        char *text = LinkKeyText(&id, 3);
        ASSERT_NE(text, nullptr);
        // Records the expected key and the record's 6-byte id for every record.
        want.emplace(KeyOf(text), std::string(reinterpret_cast<const char *>(id.bytes), 6));
        free(text);
    }
    EXPECT_EQ(IndexEntryCount(set), ids.size());
    std::multimap<std::string, std::string> got;
    IndexData d;
    // 128 bytes holds the longest key, 127 bytes, plus its NUL.
    char copy[128];
    // Walks every key of the set in index order and pairs each with its entry's 6-byte id.
    for (const uint8_t *k = FirstIndexKey(set, &d, copy); k; k = NextIndexKey(set, &d, k, &d, copy))
        got.emplace(std::string(reinterpret_cast<const char *>(k)), std::string(reinterpret_cast<const char *>(d.bytes), 6));
    EXPECT_EQ(got, want);
    // The texts themselves: the format's text, the empty-slice marker for a
    // record without one, the unreadable-record text, and a cut at 127.
    EXPECT_EQ(want.count(In("Apple / pie")), 1u);
    // The prefix is shown even without a title.
    EXPECT_EQ(want.count(In(" / only a note")), 1u);
    EXPECT_EQ(want.count(FixedText(kEmptySliceMarker)), 1u);
    EXPECT_EQ(want.count(FixedText(kUnreadableText)), 1u);
    EXPECT_EQ(want.count(In(std::string(127, 'L'))), 1u);
}

TEST_F(DerivedHitSets, TheCutNeverSplitsATwoByteCharacter)
{
    RecMaker r(kBookType);
    // The 126 'a' bytes are followed by a two-byte character at bytes 127 and 128, so a plain cut
    // at 127 would keep only its escape byte.
    r.Text(29, In(std::string(126, 'a')) + "\x03\x41" + In("b"));
    RecordId id = Store(r);
    IndexDesc desc;
    desc.flags = kIndexDerivedText;
    desc.displayFormat = 3;
    const char *t = LinkKeyTextSource(&desc, &id);
    ASSERT_NE(t, nullptr);
    // The whole character is dropped, leaving 126 bytes.
    EXPECT_EQ(std::string(t), In(std::string(126, 'a')));
    // Without a record id there is no text.
    EXPECT_EQ(LinkKeyTextSource(&desc, nullptr), nullptr);
}

} // namespace

// A list reference whose list has no member in the companion is damage: in
// a sound index every list keeps a member (the removal of the last one takes
// the key's entry with it).  Walks that reach such a key in mode 1 or 2,
// finds of it with or without its data and deletes of its records give 11,
// never the 15 that would make the key look absent.  Built with the
// engine's own calls, then the members of the first, a middle or the last
// list are taken out of the companion.
#include "del_fixture.h"

namespace {

constexpr int kKeys = 12;
constexpr int kRecordsPerKey = 3;

class OvfDamage : public DelTest {
protected:
    // Key i of a lists index: a text, with a record suffix in an index with
    // flag 4 (every entry there holds a list, a list of one included).
    static IndexKey KeyOf(uint8_t flags, int i)
    {
        char text[8];
        std::snprintf(text, sizeof text, "k%02d", i);
        if (!(flags & kIndexRecordSuffix))
            return TextKey(text);
        return TextKey(text, std::string("\x01\x00\x00\x30\x01\x00", 6));
    }
    // Record j of key i.
    static IndexData RecordOf(int i, int j) { return RecordData(static_cast<uint32_t>(10 * i + j + 1)); }
    static std::string Plain(const IndexData &r)
    {
        return std::string(reinterpret_cast<const char *>(r.bytes), 6) + std::string(2, '\0');
    }

    // A walk in mode and direction from a reset cursor (or from where the
    // cursor stands), bounded so that a walk that does not end fails; its
    // steps (in walk order) and its code.
    std::vector<Step> Walk(IndexDesc &d, int mode, int dir, int *rc, bool reset = true)
    {
        std::vector<Step> out;
        if (reset)
            ResetIndexCursor(&d);
        const size_t bound = 4 * kKeys * kRecordsPerKey;
        for (;;) {
            IndexKey k = {};
            IndexData v = {}, l = {};
            *rc = IndexStep(&d, &v, mode == 2 ? &l : nullptr, &k, mode, dir);
            if (*rc)
                break;
            out.push_back({KeyBytes(d, k), DataBytes(d, v), mode == 2 ? DataBytes(d, l) : std::string()});
            if (out.size() > bound) {
                ADD_FAILURE() << "walk mode " << mode << " direction " << dir << " does not end";
                break;
            }
        }
        return out;
    }

    // Mode 1: every member of keys [from, to), in key and record order;
    // mode 2: every key once with its first member.
    std::vector<Step> Expected(const IndexDesc &d, uint8_t flags, int mode, int from, int to)
    {
        std::vector<Step> out;
        for (int i = from; i < to; i++) {
            const std::string key = KeyBytes(d, KeyOf(flags, i));
            if (mode == 2) {
                uint8_t ref[8];
                MakeOverflowRef(ref, kRecordsPerKey, static_cast<uint32_t>(i + 1));
                out.push_back({key, Plain(RecordOf(i, 0)), std::string(reinterpret_cast<char *>(ref), 8)});
                continue;
            }
            for (int j = 0; j < kRecordsPerKey; j++)
                out.push_back({key, Plain(RecordOf(i, j)), ""});
        }
        return out;
    }
    static std::vector<Step> Reversed(std::vector<Step> v)
    {
        std::reverse(v.begin(), v.end());
        return v;
    }
};

TEST_F(OvfDamage, ListWithoutMembersIsDamageNotAbsence)
{
    const uint8_t flagSets[] = {kIndexUnique | kIndexMultiValued,
                                kIndexUnique | kIndexMultiValued | kIndexRecordSuffix};
    const int damaged[] = {0, kKeys / 2, kKeys - 1};  // the first, a middle and the last list
    int id = 1;
    for (uint8_t flags : flagSets) {
        for (int gone : damaged) {
            SCOPED_TRACE("flags " + std::to_string(flags) + ", members of key " + std::to_string(gone) + " gone");
            IndexDesc d = DefineLists(id++, flags);
            // Key by key, so that key i holds list i + 1.
            for (int i = 0; i < kKeys; i++)
                for (int j = 0; j < kRecordsPerKey; j++) {
                    const IndexKey k = KeyOf(flags, i);
                    const IndexData r = RecordOf(i, j);
                    ASSERT_EQ(0, IndexInsert(&d, &r, &k));
                }

            // Sound: every member, every entry, both ways, ending with 15;
            // every key found, with each of its records.
            for (int mode : {1, 2}) {
                int rc;
                EXPECT_TRUE(Expected(d, flags, mode, 0, kKeys) == Walk(d, mode, +1, &rc)) << mode;
                EXPECT_EQ(kIndexNotFound, rc) << mode;
                EXPECT_TRUE(Reversed(Expected(d, flags, mode, 0, kKeys)) == Walk(d, mode, -1, &rc)) << mode;
                EXPECT_EQ(kIndexNotFound, rc) << mode;
            }
            for (int i = 0; i < kKeys; i++) {
                IndexKey k = KeyOf(flags, i);
                IndexData v = {};
                ASSERT_EQ(0, IndexFind(&d, &v, &k, 0)) << i;
                EXPECT_EQ(Plain(RecordOf(i, 0)), DataBytes(d, v)) << i;
                for (int j = 0; j < kRecordsPerKey; j++) {
                    k = KeyOf(flags, i);
                    v = RecordOf(i, j);
                    EXPECT_EQ(0, IndexFind(&d, &v, &k, CMP_DATA)) << i << "/" << j;
                }
            }

            // The list of key `gone` loses its members behind the index's back.
            for (int j = 0; j < kRecordsPerKey; j++) {
                IndexKey lk = U32Key(static_cast<uint32_t>(gone + 1));
                IndexData m = RecordOf(gone, j);
                ASSERT_EQ(0, IndexDelete(&OverflowListIndex, &m, &lk)) << j;
            }
            ASSERT_EQ(0, SaveIndexDesc(&d));

            // Walks deliver what lies before the key in their direction,
            // then stop there with 11; the cursor stays on the key, so a
            // walk that goes on delivers the rest and ends with 15.
            for (int mode : {1, 2}) {
                int rc;
                EXPECT_TRUE(Expected(d, flags, mode, 0, gone) == Walk(d, mode, +1, &rc)) << mode;
                EXPECT_EQ(kIndexNoPage, rc) << mode;
                EXPECT_TRUE(Expected(d, flags, mode, gone + 1, kKeys) == Walk(d, mode, +1, &rc, false)) << mode;
                EXPECT_EQ(kIndexNotFound, rc) << mode;
                EXPECT_TRUE(Reversed(Expected(d, flags, mode, gone + 1, kKeys)) == Walk(d, mode, -1, &rc)) << mode;
                EXPECT_EQ(kIndexNoPage, rc) << mode;
                EXPECT_TRUE(Reversed(Expected(d, flags, mode, 0, gone)) == Walk(d, mode, -1, &rc, false)) << mode;
                EXPECT_EQ(kIndexNotFound, rc) << mode;
            }
            // Finds of the key, plain and with one of its records.
            IndexKey k = KeyOf(flags, gone);
            IndexData v = {};
            EXPECT_EQ(kIndexNoPage, IndexFind(&d, &v, &k, 0));
            for (int j = 0; j < kRecordsPerKey; j++) {
                k = KeyOf(flags, gone);
                v = RecordOf(gone, j);
                EXPECT_EQ(kIndexNoPage, IndexFind(&d, &v, &k, CMP_DATA)) << j;
            }
            // A delete of one of its records changes nothing.
            const uint32_t count = d.entryCount;
            k = KeyOf(flags, gone);
            v = RecordOf(gone, 1);
            EXPECT_EQ(kIndexNoPage, IndexDelete(&d, &v, &k));
            EXPECT_EQ(count, d.entryCount);
            // The other keys are still found.
            for (int i = 0; i < kKeys; i++) {
                if (i == gone)
                    continue;
                k = KeyOf(flags, i);
                v = RecordOf(i, kRecordsPerKey - 1);
                EXPECT_EQ(0, IndexFind(&d, &v, &k, CMP_DATA)) << i;
            }
        }
    }
}

}  // namespace

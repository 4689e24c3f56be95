// Member walks of multi-valued indexes hand out exactly the (key, record)
// pairs that were inserted: a record numbered like the null RecordId is a
// record as any other, a record of type 255 that an entry could not tell
// from a list reference is refused with the index left as it was, a walk
// by id goes once per record through every key, a step of mode 1 goes on
// only in the list of the entry the cursor stands on, and damage met
// inside a list ends the step with 11 instead of skipping the members
// behind it.  Built with the engine's own calls.
#include <tuple>

#include "del_fixture.h"
#include "ndx/it_entry.h"
#include "ndx/it_files.h"

namespace {

constexpr uint8_t kLists = kIndexUnique | kIndexMultiValued;
constexpr uint8_t kSuffixLists = kIndexMultiValued | kIndexRecordSuffix;

class OvfWalk : public DelTest {
protected:
    // Key text of a lists index: with a record suffix in an index with
    // flag 4 (there every entry holds a list).
    static IndexKey KeyOf(uint8_t flags, const std::string &text)
    {
        if (!(flags & kIndexRecordSuffix))
            return TextKey(text);
        return TextKey(text, std::string("\x01\x00\x00\x30\x01\x00", 6));
    }
    static std::string Plain(const IndexData &r)
    {
        return std::string(reinterpret_cast<const char *>(r.bytes), 6) + std::string(2, '\0');
    }

    // The (key, record) pairs of an index as a test inserted them, in the
    // order of a forward member walk: keys by their stored bytes (plain
    // collation), records by type, number and version.
    struct Model {
        std::map<std::string, std::map<std::tuple<unsigned, uint32_t, unsigned>, std::string>> keys;
        void Add(const IndexDesc &d, const IndexKey &k, const IndexData &r)
        {
            keys[KeyBytes(d, k)][{r.bytes[3], LoadLe24(r.bytes), LoadLe16(r.bytes + 4)}] = Plain(r);
        }
        size_t Pairs() const
        {
            size_t n = 0;
            for (const auto &k : keys)
                n += k.second.size();
            return n;
        }
        std::vector<Step> Members() const
        {
            std::vector<Step> out;
            for (const auto &k : keys)
                for (const auto &r : k.second)
                    out.push_back({k.first, r.second, ""});
            return out;
        }
        // Mode 2 without the list data: every key once with its first record.
        std::vector<Step> Firsts() const
        {
            std::vector<Step> out;
            for (const auto &k : keys)
                out.push_back({k.first, k.second.begin()->second, ""});
            return out;
        }
    };

    // Keys k1, k2 and k3 with records 100 i + 1 to 100 i + 4, key by key, so
    // that key i holds list i.
    void Build(IndexDesc &d, uint8_t flags, Model *m)
    {
        for (int i = 1; i <= 3; i++)
            for (uint32_t j = 1; j <= 4; j++) {
                const IndexKey k = KeyOf(flags, "k" + std::to_string(i));
                const IndexData r = RecordData(100 * static_cast<uint32_t>(i) + j);
                ASSERT_EQ(0, IndexInsert(&d, &r, &k));
                m->Add(d, k, r);
            }
    }

    // A walk in mode and direction from a reset cursor (or from where the
    // cursor stands), bounded; its steps in walk order and the code it ends
    // with.  Mode 2's list data is left out.
    std::vector<Step> Walk(IndexDesc &d, int mode, int dir, int *rc, bool reset = true)
    {
        std::vector<Step> out;
        if (reset)
            ResetIndexCursor(&d);
        for (;;) {
            IndexKey k = {};
            IndexData v = {}, l = {};
            *rc = IndexStep(&d, &v, mode == 2 ? &l : nullptr, &k, mode, dir);
            if (*rc)
                break;
            out.push_back({KeyBytes(d, k), DataBytes(d, v), ""});
            if (out.size() > 1000) {
                ADD_FAILURE() << "walk mode " << mode << " direction " << dir << " does not end";
                break;
            }
        }
        return out;
    }

    // Everything the walk by id hands out, bounded; *rc is the code its
    // last null left in LastIndexFileError.
    std::vector<Step> WalkById(const IndexDesc &d, int *rc)
    {
        std::vector<Step> out;
        IndexData v = {};
        LastIndexFileError = -1;
        for (const uint8_t *k = FirstIndexKey(d.id, &v, nullptr); k != nullptr;) {
            IndexKey key = {};
            std::memcpy(key.bytes, k, sizeof key.bytes);
            out.push_back({KeyBytes(d, key), DataBytes(d, v), ""});
            if (out.size() > 1000) {
                ADD_FAILURE() << "walk by id does not end";
                break;
            }
            IndexData next = {};
            k = NextIndexKey(d.id, &v, k, &next, nullptr);
            v = next;
        }
        *rc = LastIndexFileError;
        return out;
    }

    // A walk written as "key:record" items, for the failure messages.
    static std::string Show(const std::vector<Step> &steps)
    {
        std::string s = std::to_string(steps.size()) + " steps:";
        for (const Step &st : steps) {
            const uint8_t *r = reinterpret_cast<const uint8_t *>(st.data.data());
            s += " " + std::string(st.key.c_str()) + ":" +
                 (st.data.size() >= 6 ? std::to_string(LoadLe24(r)) + "/" + std::to_string(r[3]) : "?");
        }
        return s;
    }
    static std::vector<Step> Reversed(std::vector<Step> v)
    {
        std::reverse(v.begin(), v.end());
        return v;
    }
    static std::vector<Step> Concat(std::vector<Step> a, const std::vector<Step> &b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    // Every walk of a sound index: members in modes 1 and 2 both ways,
    // ending with 15, and the walk by id once per record.
    void ExpectSoundWalks(IndexDesc &d, const Model &m)
    {
        int rc;
        for (int dir : {+1, -1}) {
            SCOPED_TRACE("direction " + std::to_string(dir));
            const std::vector<Step> members = dir > 0 ? m.Members() : Reversed(m.Members());
            const std::vector<Step> firsts = dir > 0 ? m.Firsts() : Reversed(m.Firsts());
            const auto one = Walk(d, 1, dir, &rc);
            EXPECT_EQ(members.size(), one.size());
            EXPECT_TRUE(members == one) << Show(one);
            EXPECT_EQ(kIndexNotFound, rc);
            const auto two = Walk(d, 2, dir, &rc);
            EXPECT_TRUE(firsts == two) << Show(two);
            EXPECT_EQ(kIndexNotFound, rc);
        }
        int byIdEnd = 0;
        const auto byId = WalkById(d, &byIdEnd);
        EXPECT_EQ(kIndexNotFound, byIdEnd);
        EXPECT_EQ(m.Pairs(), byId.size());
        EXPECT_TRUE(m.Members() == byId) << Show(byId);
        EXPECT_EQ(m.Pairs(), IndexEntryCount(d.id));
    }

    std::string FileBytes()
    {
        FlushAll();
        return ReadFileBytes(dir_.file("bt.ndx"));
    }
};

// Records beside the lists k1 to k3 (4 records each): one whose number is
// the null RecordId's, which is no marker of the stored format, and ones of
// type 255, which an entry of an index without flag 4 could not tell from
// a list reference.  Those are refused with 22 and leave the file as it
// was; an index with flags 2 and 4 keeps them as members and takes them.
TEST_F(OvfWalk, RecordsThatLookLikeMarkersAreWalkedOrRefused)
{
    struct Add {
        const char *key;
        IndexData record;
        int rc;
    };
    struct Case {
        const char *name;
        uint8_t flags;
        std::vector<Add> adds;
    } cases[] = {
        {"number 0xFFFFFF", kLists, {{"k1x", RecordData(0xFFFFFF), 0}}},
        {"number 0xFFFFFF in a list", kLists, {{"k2", RecordData(0xFFFFFF), 0}}},
        {"type 255", kLists, {{"k1x", RecordData(7, 255), kIndexNoRoom}}},
        {"type 255 to a list", kLists, {{"k1", RecordData(7, 255), kIndexNoRoom}}},
        {"type 255 to a plain record", kLists, {{"k1x", RecordData(0xFFFFFF), 0}, {"k1x", RecordData(7, 255), kIndexNoRoom}}},
        {"number 0xFFFFFF with flag 4", kSuffixLists, {{"k1x", RecordData(0xFFFFFF), 0}}},
        {"type 255 with flag 4", kSuffixLists, {{"k1x", RecordData(7, 255), 0}, {"k1", RecordData(7, 255), 0}}},
    };
    int id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IndexDesc d = DefineLists(id++, c.flags);
        Model m;
        Build(d, c.flags, &m);
        for (const Add &a : c.adds) {
            const IndexKey k = KeyOf(c.flags, a.key);
            const std::string before = FileBytes();
            EXPECT_EQ(a.rc, IndexInsert(&d, &a.record, &k)) << a.key;
            if (a.rc == 0)
                m.Add(d, k, a.record);
            else
                EXPECT_TRUE(before == FileBytes()) << "a refused record changed the file";
        }
        ExpectSoundWalks(d, m);
    }
}

// AddToOverflowList refuses such a record itself, whoever calls it.
TEST_F(OvfWalk, AddToOverflowListRefusesARecordThatReadsAsAList)
{
    IndexDesc d = DefineLists(1, kLists);
    Model m;
    Build(d, kLists, &m);
    const IndexData r = RecordData(7, 255);
    const std::string before = FileBytes();
    {
        PageHandle root = Page(d, d.root);
        ASSERT_TRUE(root.page);
        ASSERT_EQ(0u, PageP0(root.page));
        ASSERT_EQ(3, PageCount(root.page));
        EXPECT_EQ(kIndexNoRoom, AddToOverflowList(&d, &root, 0, r.bytes));
    }
    EXPECT_TRUE(before == FileBytes());
    ExpectSoundWalks(d, m);
}

// The overflow cursor is left in k2's list by a member walk, then a step of
// mode 0 moves the main cursor to another key: the next step of mode 1
// enters the list of the key reached, never goes on in k2's under its key.
TEST_F(OvfWalk, MemberStepGoesOnOnlyInTheListOfItsEntry)
{
    IndexDesc d = DefineLists(1, kLists);
    Model m;
    Build(d, kLists, &m);
    const std::string k1 = KeyBytes(d, TextKey("k1")), k2 = KeyBytes(d, TextKey("k2")),
                      k3 = KeyBytes(d, TextKey("k3"));
    struct Case {
        int dir;       // of the member walk and the last step
        int members;   // steps of the member walk
        std::string reached, key;
        uint32_t record;
    } cases[] = {
        {+1, 5, k1, k2, 201},  // on k2's first member; back to k1, then on
        {-1, 5, k3, k2, 204},  // on k2's last member; on to k3, then back
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dir);
        ResetIndexCursor(&d);
        IndexKey k = {};
        IndexData v = {};
        for (int i = 0; i < c.members; i++)
            ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 1, c.dir));
        ASSERT_EQ(k2, KeyBytes(d, k));
        ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 0, -c.dir));
        ASSERT_EQ(c.reached, KeyBytes(d, k));
        ASSERT_EQ(0, IndexStep(&d, &v, nullptr, &k, 1, c.dir));
        EXPECT_EQ(c.key, KeyBytes(d, k));
        EXPECT_EQ(Plain(RecordData(c.record)), DataBytes(d, v)) << LoadLe24(v.bytes);
    }
}

// 40 keys with 1 to 5 records each, added round by round so that the lists
// are numbered out of key order: the walk by id reaches every key, once
// per record, as the member walk does.
TEST_F(OvfWalk, WalkByIdReachesEveryRecordOfEveryKey)
{
    int id = 1;
    for (uint8_t flags : {kLists, kSuffixLists}) {
        SCOPED_TRACE(static_cast<int>(flags));
        IndexDesc d = DefineLists(id++, flags);
        Model m;
        for (int round = 0; round < 5; round++)
            for (int i = 0; i < 40; i++) {
                if (round > i % 5)
                    continue;
                char text[8];
                std::snprintf(text, sizeof text, "key%02d", i);
                const IndexKey k = KeyOf(flags, text);
                const IndexData r = RecordData(static_cast<uint32_t>(1000 * i + 7 * round + 1));
                ASSERT_EQ(0, IndexInsert(&d, &r, &k));
                m.Add(d, k, r);
            }
        ASSERT_EQ(120u, m.Pairs());
        ExpectSoundWalks(d, m);
    }
}

// Two members of k2's list swapped in the companion's page on disk: the
// companion's own walks end with 11.  A member walk delivers what lies
// before the damage, then gives 11 with the cursor on k2; going on, it
// delivers the keys behind k2 and ends with 15.
TEST_F(OvfWalk, DamageInsideAListIsReportedNotSkipped)
{
    const std::string path = dir_.file("bt.ndx");
    int id = 1;
    for (uint8_t flags : {kLists, kSuffixLists}) {
        SCOPED_TRACE(static_cast<int>(flags));
        const int uid = id++;
        IndexDesc d = DefineLists(uid, flags);
        Model m;
        Build(d, flags, &m);
        ExpectSoundWalks(d, m);

        // Where (2, 202) and (2, 203) stand in the companion's one page.
        IndexDesc c;
        ASSERT_EQ(0, LoadIndexDesc(uid + kFirstOverflowId, &c));
        const uint32_t root = c.root;
        long at202 = -1, at203 = -1;
        {
            PageHandle h = Page(c, root);
            ASSERT_TRUE(h.page);
            ASSERT_EQ(0u, PageP0(h.page));
            for (int i = 0; i < PageCount(h.page); i++) {
                const uint8_t *e = EntryAt(&c, h.page, i);
                const long at = PageAt(root) + 1 + (e - h.page) + 3 + 4;
                if (LoadLe32(e + 3) == 2 && LoadLe24(e + 7) == 202)
                    at202 = at;
                if (LoadLe32(e + 3) == 2 && LoadLe24(e + 7) == 203)
                    at203 = at;
            }
        }
        ASSERT_GE(at202, 0);
        ASSERT_GE(at203, 0);
        FlushAll();
        ASSERT_EQ(0, CloseAllIndexSets());
        const std::string r202 = FileAt(path, at202, 6), r203 = FileAt(path, at203, 6);
        PokeFile(path, at202, r203);
        PokeFile(path, at203, r202);
        set_ = Set(path, 1);
        ASSERT_EQ(0, RegisterIndexId(IndexIdClass(uid), uid, set_));
        ASSERT_EQ(0, RegisterIndexId(IndexIdClass(uid + kFirstOverflowId), uid + kFirstOverflowId, set_));
        ASSERT_EQ(0, LoadIndexDesc(uid, &d));

        int rc;
        ASSERT_EQ(0, LoadIndexDesc(uid + kFirstOverflowId, &c));
        Walk(c, 0, +1, &rc);
        EXPECT_EQ(kIndexNoPage, rc);
        Walk(c, 0, -1, &rc);
        EXPECT_EQ(kIndexNoPage, rc);
        ASSERT_EQ(0, LoadIndexDesc(uid, &d));

        const std::string k1 = KeyBytes(d, KeyOf(flags, "k1")), k2 = KeyBytes(d, KeyOf(flags, "k2")),
                          k3 = KeyBytes(d, KeyOf(flags, "k3"));
        const auto members = [&](const std::string &key, std::vector<uint32_t> records) {
            std::vector<Step> out;
            for (uint32_t r : records)
                out.push_back({key, Plain(RecordData(r)), ""});
            return out;
        };
        // Forwards 201, then 203, whose next one sorts before it; backwards
        // 204, then 202, whose one before sorts after it.
        const auto forward = Concat(members(k1, {101, 102, 103, 104}), members(k2, {201, 203}));
        const auto backward = Concat(members(k3, {304, 303, 302, 301}), members(k2, {204, 202}));
        auto got = Walk(d, 1, +1, &rc);
        EXPECT_TRUE(forward == got) << Show(got);
        EXPECT_EQ(kIndexNoPage, rc);
        got = Walk(d, 1, +1, &rc, false);
        EXPECT_TRUE(members(k3, {301, 302, 303, 304}) == got) << Show(got);
        EXPECT_EQ(kIndexNotFound, rc);
        got = Walk(d, 1, -1, &rc);
        EXPECT_TRUE(backward == got) << Show(got);
        EXPECT_EQ(kIndexNoPage, rc);
        got = Walk(d, 1, -1, &rc, false);
        EXPECT_TRUE(members(k1, {104, 103, 102, 101}) == got) << Show(got);
        EXPECT_EQ(kIndexNotFound, rc);

        // Mode 2 delivers first members only: k2's is sound.
        got = Walk(d, 2, +1, &rc);
        EXPECT_TRUE(m.Firsts() == got) << Show(got);
        EXPECT_EQ(kIndexNotFound, rc);
        got = Walk(d, 2, -1, &rc);
        EXPECT_TRUE(Reversed(m.Firsts()) == got) << Show(got);
        EXPECT_EQ(kIndexNotFound, rc);

        // The walk by id stops at the damage, and its null says so.
        got = WalkById(d, &rc);
        EXPECT_TRUE(forward == got) << Show(got);
        EXPECT_EQ(kIndexNoPage, rc);

        // Opened without its companion: each key's list gives 9 once, and a
        // walk that goes on past the codes reaches its end.
        FlushAll();
        ASSERT_EQ(0, CloseAllIndexSets());
        set_ = Set(path, 1);
        ASSERT_EQ(0, RegisterIndexId(IndexIdClass(uid), uid, set_));
        ASSERT_EQ(0, LoadIndexDesc(uid, &d));
        for (int dir : {+1, -1}) {
            ResetIndexCursor(&d);
            std::vector<int> codes;
            do {
                IndexKey k = {};
                IndexData v = {};
                rc = IndexStep(&d, &v, nullptr, &k, 1, dir);
                codes.push_back(rc);
            } while (rc != kIndexNotFound && codes.size() < 20);
            EXPECT_EQ((std::vector<int>{kIndexBadId, kIndexBadId, kIndexBadId, kIndexNotFound}), codes) << dir;
        }
        CloseAllIndexSets();
        ASSERT_EQ(0, ::unlink(path.c_str()));
        set_ = Set(path);
    }
}

}  // namespace

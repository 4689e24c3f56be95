// Coded subfields, languages, numeric subfields and subject sources.
#include "reclist/hunproc_coded.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "common/marcconv.h"
#include "reclist/fields.h"
#include "reclist/hunproc_msg.h"
#include "reclist/msgtext.h"
#include "reclist/hunproc_rules.h"
#include "reclist/rcodeset.h"

namespace {

// Language codes with the Hungarian name of each language.  Names are
// single words, so that a blank-separated list of them can be read back;
// an old and a new code of one language share the name.
struct LanguageEntry {
    const char *code;
    const char *name;  // program text (ISO-8859-2)
};

// An entry's index is what FindLanguageCode returns and what LanguageCode takes back. The first
// entry with a matching code, or the first of several equally long matching names, wins, so the
// order of entries decides results.
const LanguageEntry kLanguages[kLanguageCount] = {
    {"hun", "magyar"},        {"eng", "angol"},          {"ger", "német"},
    {"fre", "francia"},       {"rus", "orosz"},          {"ara", "arab"},
    {"bul", "bolgár"},        {"chi", "kínai"},          {"cze", "cseh"},
    {"dan", "dán"},           {"dut", "holland"},        {"iri", "ír"},
    {"gip", "cigány"},        {"ita", "olasz"},          {"jap", "japán"},
    {"alb", "albán"},         {"alt", "altaji"},         {"arm", "örmény"},
    {"ava", "avar"},          {"aze", "azerbajdzsáni"},  {"bas", "baszk"},
    {"bax", "baskír"},        {"bel", "belorusz"},       {"ben", "bengáli"},
    {"ber", "berber"},        {"bih", "bihári"},         {"bre", "breton"},
    {"bur", "burmai"},        {"cat", "katalán"},        {"che", "csecsen"},
    {"egy", "egyiptomi"},     {"esk", "eszkimó"},        {"esp", "eszperantó"},
    {"est", "észt"},          {"fin", "finn"},           {"fle", "flamand"},
    {"geo", "grúz"},          {"gre", "újgörög"},        {"heb", "héber"},
    {"hec", "hettita"},       {"hin", "hindi"},          {"ice", "izlandi"},
    {"ind", "indonéz"},       {"kaz", "kazah"},          {"khm", "khmer"},
    {"kir", "kirgiz"},        {"kon", "kongó"},          {"kor", "koreai"},
    {"kur", "kurd"},          {"lap", "lapp"},           {"lat", "latin"},
    {"let", "lett"},          {"lit", "litván"},         {"mac", "macedón"},
    {"mai", "maithili"},      {"mal", "maláj"},          {"mao", "maori"},
    {"mod", "mordvin"},       {"mol", "moldáv"},         {"mon", "mongol"},
    {"nep", "nepáli"},        {"nor", "norvég"},         {"old", "óizlandi"},
    {"oss", "oszét"},         {"peo", "óperzsa"},        {"per", "perzsa"},
    {"pho", "föníciai"},      {"pol", "lengyel"},        {"por", "portugál"},
    {"pun", "pandzsábi"},     {"rha", "rétoromán"},      {"rom", "romani"},
    {"rum", "román"},         {"san", "szanszkrit"},     {"ser", "szerb"},
    {"sin", "szingaléz"},     {"sis", "sziú"},           {"sla", "szláv"},
    {"slo", "szlovák"},       {"spa", "spanyol"},        {"sve", "szlovén"},
    {"swa", "szuahéli"},      {"swe", "svéd"},           {"syr", "szír"},
    {"tad", "tadzsik"},       {"tah", "tahiti"},         {"tam", "tamil"},
    {"tar", "tatár"},         {"tha", "thai"},           {"tib", "tibeti"},
    {"tur", "török"},         {"tus", "tuvai"},          {"ukr", "ukrán"},
    {"und", "meghatározatlan"}, {"urd", "urdu"},         {"uzb", "üzbég"},
    {"vie", "vietnami"},      {"wel", "walesi"},         {"yid", "jiddis"},
    {"baq", "baszk"},   {"chu", "ószláv"},  {"chv", "csuvas"},
    {"cop", "kopt"},          {"cro", "horvát"},         {"fiu", "finnugor"},
    {"fro", "ófrancia"},      {"gag", "gallego"},        {"grc", "ógörög"},
    {"jpn", "japán"},   {"kom", "komi"},           {"kus", "kusaie"},
    {"lav", "lett"},    {"mas", "maszáj"},         {"mis", "egyéb"},
    {"mul", "többnyelvű"},    {"ori", "orija"},          {"pli", "páli"},
    {"pro", "óprovanszál"},   {"scc", "szerb"},   {"scr", "horvát"},
    {"sel", "szölkup"},       {"slv", "szlovén"},  {"tuk", "türkmén"},
};

// One name of a coded-value list and the value it stands for.
struct CodedName {
    // CodedValueIndex compares this with the whole converted text, so a name may hold blanks, as
    // "nem kölcsönözhető" does. Several names may share one value.
    const char *name;  // program text (ISO-8859-2), small letters
    int value;
};

// List 0, 020 $j, 022 $j and 035 $j: the binding of the copy.
const CodedName kBindings[] = {
    {"fűzött", 0},      {"kötött", 1},         {"kartonált", 2},     {"vászonkötés", 3},
    {"bőrkötés", 4},    {"félbőrkötés", 5},    {"spirálozott", 6},   {"tűzött", 7},
    {"díszkötés", 8},   {"gyűrűs", 9},         {"papírtáblás", 10},  {"keménytáblás", 11},
    {"puhatáblás", 12}, {"leporelló", 13},     {"mappában", 14},     {"kötve", 1},
    {"köt.", 1},        {"kve", 1},            {"kötés", 1},         {"kart.", 2},
    {"kartonálva", 2},  {"vászon", 3},         {"spirál", 6},        {"spirálfűzött", 6},
    {"tűzve", 7},       {"papírkötés", 10},    {"kemény kötés", 11}, {"kemény táblás", 11},
    {"kötött kemény", 11}, {"puha kötés", 12}, {"mappa", 14},
};

// List 1, 245 $h: the general material designation.
const CodedName kMaterials[] = {
    {"hangfelvétel", 0}, {"videodokumentum", 1},  {"elektronikus dokumentum", 2},
    {"kotta", 3},        {"térkép", 4},           {"kézirat", 5},
    {"mikrofilm", 6},    {"mikrofilmlap", 7},     {"diafilm", 8},
    {"diakép", 9},       {"film", 10},            {"grafika", 11},
    {"videofelvétel", 1},
};

// List 2, 852 $2: how the copy was acquired.
const CodedName kAcquisitions[] = {
    {"vétel", 0}, {"ajándék", 1}, {"csere", 2}, {"köteles", 3}, {"letét", 4},
    {"ajándékozás", 1}, {"ajánd.", 1},
};

// List 4, 852 $k: whether the copy may be lent.
const CodedName kLending[] = {
    {"kölcsönözhető", 0}, {"nem kölcsönözhető", 1}, {"olvasótermi", 2},
};

// A view of one name array and its length, built by List so that the count always follows the
// array it belongs to.
struct CodedList {
    const CodedName *names;
    int count;
};

template <size_t N>
constexpr CodedList List(const CodedName (&names)[N])
{
    return {names, static_cast<int>(N)};
}

// Maps a list number to its table. Slot 3 holds no names and is rejected here, as is anything
// outside 0 to 4, so callers get null rather than an empty list.
const CodedList *FindList(int list)
{
    static const CodedList kLists[] = {List(kBindings), List(kMaterials), List(kAcquisitions),
                                       {nullptr, 0}, List(kLending)};
    if (list < 0 || list > 4 || list == 3)
        return nullptr;
    return &kLists[list];
}

// Names are converted to the internal code once, on first use.  Every name
// is short, and the internal code takes at most two bytes per character.
constexpr int kNameSize = 64;

// Converted copies of the tables, index for index: languages[i] and codes[i] belong to
// kLanguages[i], bindings[i] to kBindings[i], and so on.
struct InternalNames {
    char languages[kLanguageCount][kNameSize];
    char codes[kLanguageCount][8];
    char bindings[std::size(kBindings)][kNameSize];
    char materials[std::size(kMaterials)][kNameSize];
    char acquisitions[std::size(kAcquisitions)][kNameSize];
    char lending[std::size(kLending)][kNameSize];
};

// Converts one Latin-2 program text through a scratch buffer sized for two bytes per character. A
// name of n bytes needs 2n + 2, so a name over 64 bytes gives an empty string instead of
// overrunning tmp. The result is cut to size - 1 bytes; an 8-byte code slot still holds a
// three-letter code at two bytes each.
void ToInternal(const char *latin2, char *out, size_t size)
{
    char tmp[2 * kNameSize + 2];
    const size_t n = std::strlen(latin2);
    if (2 * n + 2 > sizeof tmp || size == 0) {
        if (size > 0)
            out[0] = '\0';
        return;
    }
    Latin2StringToInternal(latin2, tmp);
    size_t len = std::strlen(tmp);
    if (len > size - 1)
        len = size - 1;
    std::memcpy(out, tmp, len);
    out[len] = '\0';
}

// Builds the converted tables once, through a function-local static that C++ initializes a single
// time even when several threads arrive together. Later calls return the same object.
const InternalNames &Names()
{
    static const InternalNames *names = [] {
        static InternalNames n;
        for (int i = 0; i < kLanguageCount; ++i) {
            ToInternal(kLanguages[i].name, n.languages[i], kNameSize);
            ToInternal(kLanguages[i].code, n.codes[i], sizeof n.codes[i]);
        }
        for (size_t i = 0; i < std::size(kBindings); ++i)
            ToInternal(kBindings[i].name, n.bindings[i], kNameSize);
        for (size_t i = 0; i < std::size(kMaterials); ++i)
            ToInternal(kMaterials[i].name, n.materials[i], kNameSize);
        for (size_t i = 0; i < std::size(kAcquisitions); ++i)
            ToInternal(kAcquisitions[i].name, n.acquisitions[i], kNameSize);
        for (size_t i = 0; i < std::size(kLending); ++i)
            ToInternal(kLending[i].name, n.lending[i], kNameSize);
        return &n;
    }();
    return *names;
}

// Position i is not range-checked here; callers take it from the list's count. A list without a
// table gives an empty name, and BeginsWithName never matches an empty name.
const char *InternalName(int list, int i)
{
    const InternalNames &n = Names();
    switch (list) {
    case 0: return n.bindings[i];
    case 1: return n.materials[i];
    case 2: return n.acquisitions[i];
    case 4: return n.lending[i];
    default: return "";
    }
}

// Internal codes of the characters that CodedValueIndex trims.
constexpr unsigned char kInternalBlank = 0x20;
// These values are in the internal code, so they are compared only after ConvertToInternal, never
// against raw record bytes.
constexpr unsigned char kInternalOpenParen = 0x40;
constexpr unsigned char kInternalCloseParen = 0x41;
// Letters start here; a small letter has an even code, its capital the next.
constexpr unsigned char kFirstLetter = 0x54;

// The name side decides the case rule. A name byte that is a small letter (even, at or above
// kFirstLetter) also accepts the next code from the text. So name byte 0x56 matches text bytes
// 0x56 and 0x57, while 0x57 in a name matches only 0x57.
bool SameLetter(unsigned char textChar, unsigned char nameChar)
{
    if (textChar == nameChar)
        return true;
    return nameChar >= kFirstLetter && (nameChar & 1) == 0 && textChar == nameChar + 1;
}

// Whether the text of len bytes begins with the name (internal code).
bool BeginsWithName(const char *text, int len, const char *name)
{
    // An empty name never matches, and a name longer than the text cannot match. The text may run
    // on past the name.
    const int n = static_cast<int>(std::strlen(name));
    if (n == 0 || n > len)
        return false;
    for (int i = 0; i < n; ++i) {
        if (!SameLetter(static_cast<unsigned char>(text[i]), static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The whole text must equal the code, ignoring ASCII case only: "ABC" with length 3 equals "abc",
// but "ABCD" does not.
bool EqualNoCase(const char *text, int len, const char *code)
{
    const int n = static_cast<int>(std::strlen(code));
    if (n != len)
        return false;
    for (int i = 0; i < n; ++i) {
        if (LowerAscii(text[i]) != LowerAscii(code[i]))
            return false;
    }
    return true;
}

// Copies at most size - 1 bytes of src and terminates; returns the bytes
// copied.
size_t CopyBounded(char *out, size_t size, const char *src, size_t n)
{
    // A zero size writes nothing, not even a terminator.
    if (size == 0)
        return 0;
    if (n > size - 1)
        n = size - 1;
    std::memcpy(out, src, n);
    out[n] = '\0';
    return n;
}

void AppendBounded(char *out, size_t size, const char *src)
{
    const size_t have = std::strlen(out);
    // A buffer with room only for its terminator is left as it is. For example, size 8 holding
    // "abc" leaves 5 bytes, so a 6-byte src is cut to 4 bytes and terminated.
    if (have + 1 >= size)
        return;
    CopyBounded(out + have, size - have, src, std::strlen(src));
}

// The per-thread result buffer of FindLanguageCode. The pointer it hands out stays valid only
// until that thread's next call.
thread_local char LanguageNameBuffer[kNameSize];

// Runs fn on the subfield's text terminated for the moment.
template <typename Fn>
void WithTerminated(Subfield *sf, Fn fn)
{
    // The byte TerminateSubfield hands back is passed to it again after fn, so the record is as
    // before on return. fn can rely on the termination only while it runs.
    const char saved = TerminateSubfield(sf->text, sf->length, 0);
    fn(sf->text);
    TerminateSubfield(sf->text, sf->length, saved);
}

// Only the first 041 occurrence and the first subfield of each listed code are checked. The text
// is read in three-byte steps, and a tail shorter than three is skipped: a 7-byte subfield checks
// offsets 0 and 3 only.
void CheckLanguageSubfields()
{
    static const char kCodes[] = {'a', 'b', 'd', 'e', 'f', 'g', 'h'};
    for (char code : kCodes) {
        const Subfield *sf = FindSubfield(41, 0, code, 0);
        if (sf == nullptr || sf->text == nullptr)
            continue;
        for (int p = 0; p + 3 <= sf->length; p += 3) {
            if (FindLanguageCode(sf->text + p, 3, nullptr) < 0) {
                int n = 0;
                const char *lang = RecordTextToProgram(sf->text + p, 3, &n);
                ReportMessage(81, n, lang, 41, code);
            }
        }
    }
}

void CheckSubjectGroups()
{
    // The set leaves out I, O, 0, 8 and 9. Any byte not in it is reported with its 0-based
    // position.
    static const char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ1234567";
    const Subfield *sf = FindSubfield(72, 0, 'a', 0);
    if (sf == nullptr || sf->text == nullptr)
        return;
    for (int i = 0; i < sf->length; ++i) {
        const char c = sf->text[i];
        // The '\0' test is needed because strchr finds the string's own terminator, which would
        // otherwise let a zero byte pass.
        if (c == '\0' || std::strchr(kLetters, c) == nullptr)
            ReportMessage(82, RecordCharAt(sf->text + i, sf->length - i), 72, i);
    }
}

void CheckCodedValue(int tag, char code, int list)
{
    Subfield *sf = FindSubfield(tag, 0, code, 0);
    if (sf == nullptr || sf->text == nullptr)
        return;
    // ConvertToInternal needs 2 * length + 2 bytes to hold any text. If the allocation fails, the
    // check is skipped without a message.
    const size_t size = 2 * static_cast<size_t>(sf->length) + 2;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!buf)
        return;
    WithTerminated(sf, [&](const char *text) {
        ConvertToInternal(text, buf.get(), size);
        if (CodedValueIndex(buf.get(), list) < 0)
            ReportMessage(80, RecordTextToProgram(text, sf->length), tag, code);
    });
}

}  // namespace

const char *LanguageCode(int index)
{
    return index >= 0 && index < kLanguageCount ? kLanguages[index].code : nullptr;
}

// Matching is exact and case-sensitive on the first three bytes; bytes past them are ignored, so
// "hunx" gives 0. The name handed back is the Latin-2 program text, not the internal code.
int FindLanguageCode(const char *text, int len, const char **name)
{
    if (name != nullptr)
        *name = nullptr;
    if (text == nullptr || len < 3)
        return -1;
    for (int i = 0; i < kLanguageCount; ++i) {
        if (std::memcmp(text, kLanguages[i].code, 3) == 0) {
            if (name != nullptr) {
                CopyBounded(LanguageNameBuffer, sizeof LanguageNameBuffer, kLanguages[i].name,
                            std::strlen(kLanguages[i].name));
                *name = LanguageNameBuffer;
            }
            return i;
        }
    }
    return -1;
}

// Only one leading paren is dropped, but every trailing paren and blank is; leading blanks stay.
// The trimmed length must equal the name's, so this is a whole-name match apart from capitals. It
// returns the entry's value, not its position: "(kötve) " trims to "kötve", entry 15 of list 0,
// and gives 1.
int CodedValueIndex(const char *text, int list)
{
    const CodedList *l = FindList(list);
    if (l == nullptr || text == nullptr)
        return -1;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    if (*t == kInternalOpenParen)
        ++t;
    size_t len = std::strlen(reinterpret_cast<const char *>(t));
    while (len > 0 && (t[len - 1] == kInternalCloseParen || t[len - 1] == kInternalBlank))
        --len;
    for (int i = 0; i < l->count; ++i) {
        const char *name = InternalName(list, i);
        if (std::strlen(name) != len)
            continue;
        if (BeginsWithName(reinterpret_cast<const char *>(t), static_cast<int>(len), name))
            return l->names[i].value;
    }
    return -1;
}

void ConvertToInternal(const char *text, char *out, size_t size)
{
    // The detected code set is used when it is 2 to 5; otherwise the configured one if it is in
    // range, else 3. Set 3 and any value without a case go to the CP852 converter: detected 0 with
    // configured 7 ends as 3 and CP852.
    int codeSet = DetectedCodeSet;
    if (codeSet < 2 || codeSet > 5)
        codeSet = (ConfiguredCodeSet >= 2 && ConfiguredCodeSet <= 5) ? ConfiguredCodeSet : 3;
    switch (codeSet) {
    case 2: Latin2ToInternalN(text, out, size); break;
    case 4: Utf8ToInternalN(text, out, size); break;
    case 5: AnselToInternalN(text, out, size); break;
    default: Cp852ToInternalN(text, out, size); break;
    }
}

void CheckCodedSubfield(int tag)
{
    // Each tag checks its own subfield against its list: 020, 022 and 035 $j against list 0, 245
    // $h against 1, 852 $2 against 2 and 852 $k against 4. Other tags do nothing.
    switch (tag) {
    case 41: CheckLanguageSubfields(); break;
    case 72: CheckSubjectGroups(); break;
    case 20:
    case 22:
    case 35: CheckCodedValue(tag, 'j', 0); break;
    case 245: CheckCodedValue(245, 'h', 1); break;
    case 852:
        CheckCodedValue(852, '2', 2);
        CheckCodedValue(852, 'k', 4);
        break;
    default: break;
    }
}

void CheckCodedFields()
{
    static const int kTags[] = {20, 22, 35, 41, 72, 245, 852};
    for (int tag : kTags)
        CheckCodedSubfield(tag);
}

void CheckNumericSubfields()
{
    struct Numeric {
        int tag;
        char code;
    };
    // Pairs of tag and subfield code. 300 appears twice, so both its $a and its $c are checked.
    static const Numeric kNumeric[] = {
        {110, 'n'}, {610, 'n'}, {710, 'n'}, {250, 'a'}, {787, 'v'},
        {440, 'v'}, {490, 'v'}, {260, 'c'}, {300, 'a'}, {300, 'c'},
    };
    for (const Numeric &nu : kNumeric) {
        const FieldEntry *entry = FindField(nu.tag);
        if (entry == nullptr)
            continue;
        // Occurrences are walked in order until one lacks the subfield. Within an occurrence,
        // every repetition of the subfield is checked.
        for (int o = 0; o < entry->occurrenceCount; ++o) {
            if (FindSubfield(nu.tag, o, nu.code, 0) == nullptr)
                break;
            for (int j = 0;; ++j) {
                const Subfield *sf = FindSubfield(nu.tag, o, nu.code, j);
                if (sf == nullptr)
                    break;
                // A single ASCII digit anywhere is enough, so "2. kiad." passes. A text with no
                // digit, or a null text, is reported with 1-based occurrence and repetition
                // numbers.
                bool digit = false;
                for (int i = 0; i < sf->length && sf->text != nullptr && !digit; ++i)
                    digit = sf->text[i] >= '0' && sf->text[i] <= '9';
                if (!digit)
                    ReportMessage(104, nu.tag, o + 1, nu.code, j + 1);
            }
        }
    }
}

// For each 650 and 655 occurrence, a present $2 must be one of SubjectSourceCodes (message 114)
// and needs second indicator 7 (message 112). A second indicator of 7 without $2 gives message
// 113.
void CheckSubjectSource()
{
    static const int kTags[] = {650, 655};
    for (int tag : kTags) {
        const FieldEntry *entry = FindField(tag);
        if (entry == nullptr)
            continue;
        for (int o = 0; o < entry->occurrenceCount; ++o) {
            if (FindSubfield(tag, o, 'a', 0) == nullptr)
                break;
            const int k = o + 1;
            // Indicator index 1 is the second indicator. A short occurrence yields -1, which acts
            // like any value other than '7'.
            const int ind2 = OccurrenceIndicator(&entry->occurrences[o], 1);
            Subfield *source = FindSubfield(tag, o, '2', 0);
            if (source != nullptr) {
                bool known = false;
                for (const char *code : SubjectSourceCodes)
                    known = known || EqualNoCase(source->text, source->length, code);
                if (!known && source->text != nullptr)
                    ReportMessage(114, RecordTextToProgram(source->text, source->length), tag, k);
                if (ind2 != '7')
                    ReportMessage(112, tag, k);
            } else if (ind2 == '7') {
                ReportMessage(113, tag, k);
            }
        }
    }
}

// buf is both input and output: its first byte, read unsigned, picks the entry and is then
// overwritten. With list 0 and buf[0] == 3 the result is the internal form of "vászonkötés". List
// 3, or a position at or past the count, gives the converted "?".
const char *CodedValueName(char *buf, size_t size, int list)
{
    if (buf == nullptr || size == 0)
        return nullptr;
    const int position = static_cast<unsigned char>(buf[0]);
    const CodedList *l = FindList(list);
    if (l == nullptr || position >= l->count) {
        // The fixed text is "?" in the internal code, as a program text.
        char fixed[8];
        ToInternal("?", fixed, sizeof fixed);
        CopyBounded(buf, size, fixed, std::strlen(fixed));
        return nullptr;
    }
    const char *name = InternalName(list, position);
    CopyBounded(buf, size, name, std::strlen(name));
    return buf;
}

// Tries every language name at text, in table order. The result is the distance from start to
// text, not the length of the name.
int MatchLanguageName(const char *start, const char *text, int textLen)
{
    if (start == nullptr || text == nullptr || textLen <= 0)
        return 0;
    const InternalNames &n = Names();
    for (int i = 0; i < kLanguageCount; ++i) {
        if (BeginsWithName(text, textLen, n.languages[i]))
            return static_cast<int>(text - start);
    }
    return 0;
}

// The converted codes are run together in codes with no separator: "magyar angol" gives the
// internal forms of "hun" and "eng" back to back, and firstCode "hun". A word only has to begin
// with a name, so "magyarul" is read as "magyar". An unknown word stops at once and leaves the
// codes of earlier words in place.
int LanguageNamesToCodes(const char *names, char *codes, size_t codesSize, char *firstCode,
                         size_t firstCodeSize, char *error, size_t errorSize)
{
    if (codes != nullptr && codesSize > 0)
        codes[0] = '\0';
    if (firstCode != nullptr && firstCodeSize > 0)
        firstCode[0] = '\0';
    if (names == nullptr)
        return 0;
    const InternalNames &n = Names();
    bool first = true;
    const char *p = names;
    while (*p != '\0') {
        while (static_cast<unsigned char>(*p) == kInternalBlank)
            ++p;
        if (*p == '\0')
            break;
        const char *end = p;
        while (*end != '\0' && static_cast<unsigned char>(*end) != kInternalBlank)
            ++end;
        const int wordLen = static_cast<int>(end - p);
        // The longest name that the word begins with, so that a name that
        // is the start of another does not hide it.
        int found = -1;
        size_t foundLen = 0;
        // Only a strictly longer name replaces the one found, so of two equal names the earlier
        // entry wins: "baszk" yields "bas" rather than "baq", and "lett" yields "let" rather than
        // "lav".
        for (int i = 0; i < kLanguageCount; ++i) {
            const size_t len = std::strlen(n.languages[i]);
            if (len > foundLen && BeginsWithName(p, wordLen, n.languages[i])) {
                found = i;
                foundLen = len;
            }
        }
        if (found < 0) {
            if (error != nullptr && errorSize > 0) {
                // The message is program text copied as it stands, not converted to the internal
                // code.
                const char *msg = "#HM: Ismeretlen nyelvkód";
                CopyBounded(error, errorSize, msg, std::strlen(msg));
            }
            return -1;
        }
        if (codes != nullptr && codesSize > 0)
            AppendBounded(codes, codesSize, n.codes[found]);
        // The first code comes from the Latin-2 table, three bytes long, unlike the converted
        // codes appended to codes.
        if (first && firstCode != nullptr && firstCodeSize > 0)
            CopyBounded(firstCode, firstCodeSize, kLanguages[found].code, 3);
        first = false;
        p = end;
    }
    return 0;
}

// The HUNMARC rule tables and the tag, indicator and subfield checks.
#include "reclist/hunproc_rules.h"

#include <climits>
#include <cstring>

#include "reclist/fields.h"
#include "reclist/hunproc_msg.h"
#include "reclist/msgtext.h"

namespace {

// Builders of the list entries: the code, whether it may repeat in one occurrence, and whether it
// is obsolete; the Old variants make CheckIndicatorsAndSubfields report message 8 for each use of
// the code.
constexpr SubfieldRule Once(char c) { return {c, false, false}; }
constexpr SubfieldRule Rep(char c) { return {c, true, false}; }
constexpr SubfieldRule OnceOld(char c) { return {c, false, true}; }
constexpr SubfieldRule RepOld(char c) { return {c, true, true}; }

// Element count of a list, taken from its array type, so the count stored in a TagRule always
// matches its list's length.
template <size_t N>
constexpr int Count(const SubfieldRule (&)[N]) { return static_cast<int>(N); }

}  // namespace

// Subfield lists, named after the first tag that uses them.
static const SubfieldRule kSfBib_020[] = {Once('a'), Once('c'), Rep('d'), Once('h'), Once('i'), Rep('j'), Rep('z')};
static const SubfieldRule kSfBib_022[] = {Once('a'), Once('c'), Rep('d'), Once('h'), Once('i'), Rep('j'), Rep('y'), Rep('z')};
static const SubfieldRule kSfBib_028[] = {Once('a'), Once('b')};
static const SubfieldRule kSfBib_034[] = {Once('a'), Rep('b'), Rep('c'), Once('d'), Once('e'), Once('f'), Once('g'), Rep('h'), Once('j'), Once('k'), Once('m'), Once('n'), Once('p'), Rep('s'), Rep('t')};
static const SubfieldRule kSfBib_035[] = {Once('a'), Once('c'), Rep('d'), Once('i'), Once('j')};
static const SubfieldRule kSfBib_040[] = {Once('a'), Once('b'), Once('c'), Rep('d'), Once('e')};
static const SubfieldRule kSfBib_041[] = {Once('a'), Once('b'), Once('d'), Once('e'), Once('f'), Once('g'), Once('h')};
// A single non-repeatable $a; the list most tags share, e.g. 072, 254, 263 and most of the 5XX
// notes.
static const SubfieldRule kSfBib_044[] = {Once('a')};
// '8' is obsolete here and in the lists of 100, 110, 111, 130, 243 and 651, but current in those
// of 700, 710, 711, 730, 740, 741, 742 and 876; CheckIndicatorsAndSubfields reads its value as a
// link number either way.
static const SubfieldRule kSfBib_080[] = {Once('a'), Once('c'), Once('d'), Once('o'), OnceOld('8')};
static const SubfieldRule kSfBib_084[] = {Once('a'), Once('b'), Once('2')};
static const SubfieldRule kSfBib_100[] = {Once('a'), Once('b'), Once('c'), Once('d'), Once('g'), Once('j'), Once('m'), OnceOld('8')};
static const SubfieldRule kSfBib_110[] = {Once('a'), Rep('b'), Rep('c'), Rep('d'), Once('g'), Rep('n'), OnceOld('8')};
static const SubfieldRule kSfBib_111[] = {Once('a'), Rep('b'), Rep('c'), Rep('d'), Once('n'), OnceOld('8')};
static const SubfieldRule kSfBib_130[] = {Once('a'), Rep('b'), Once('c'), Once('d'), Once('f'), Once('g'), Once('i'), Once('j'), Once('l'), Once('m'), Rep('n'), Rep('p'), Once('q'), Once('r'), Once('s'), Rep('t'), Once('u'), OnceOld('8')};
static const SubfieldRule kSfBib_210[] = {Once('a'), Once('c')};
static const SubfieldRule kSfBib_243[] = {Once('a'), Once('b'), Once('c'), Once('d'), Once('f'), Once('g'), Once('i'), Once('j'), Once('l'), Once('m'), Once('r'), Once('s'), OnceOld('8')};
// Codes are compared as bytes, so a letter in upper and in lower case are two codes with rules of
// their own, as in this list.
static const SubfieldRule kSfBib_245[] = {Once('a'), Rep('A'), Rep('b'), Rep('B'), Once('c'), Rep('e'), Rep('E'), Once('h'), Once('H'), OnceOld('i'), OnceOld('I'), OnceOld('l'), RepOld('L'), Rep('n'), Rep('N'), Rep('p'), Rep('P'), Rep('u'), Rep('U'), Once('z'), Once('Z')};
static const SubfieldRule kSfBib_250[] = {Once('a'), Once('b'), Once('c'), Rep('d')};
static const SubfieldRule kSfBib_255[] = {Once('a'), Once('b'), Once('c'), Once('d'), Once('e'), Once('f'), Once('g')};
static const SubfieldRule kSfBib_256[] = {Once('a'), Rep('b'), Rep('c')};
static const SubfieldRule kSfBib_260[] = {Rep('a'), Rep('b'), Once('c'), Rep('e'), Rep('f'), Once('g')};
static const SubfieldRule kSfBib_300[] = {Once('a'), Once('b'), Once('c'), Once('e'), Once('h'), Once('i'), Once('k')};
static const SubfieldRule kSfBib_357[] = {Once('a'), Rep('b'), Rep('c'), Rep('g')};
static const SubfieldRule kSfBib_440[] = {Once('a'), Rep('n'), Rep('p'), Once('v'), Once('x'), Once('z')};
static const SubfieldRule kSfBib_450[] = {Once('a'), Once('b'), Once('c'), Once('d'), Once('e'), Once('o'), Rep('v'), Rep('x'), Rep('y'), Rep('z'), Once('w')};
static const SubfieldRule kSfBib_490[] = {Once('a'), Once('v'), Once('x')};
static const SubfieldRule kSfBib_505[] = {Once('a'), RepOld('g'), RepOld('r'), RepOld('t'), Once('u')};
static const SubfieldRule kSfBib_510[] = {Once('a'), Once('b'), Once('c'), Once('x'), Once('3')};
static const SubfieldRule kSfBib_518[] = {Once('a'), Once('3')};
static const SubfieldRule kSfBib_520[] = {Once('a'), Once('b'), Once('u')};
static const SubfieldRule kSfBib_530[] = {Once('a'), Once('u')};
static const SubfieldRule kSfBib_533[] = {Once('a'), Rep('b'), Rep('c'), Once('d'), Once('e'), Rep('f'), Rep('m'), Rep('n'), Once('3'), Once('7')};
static const SubfieldRule kSfBib_534[] = {Once('a'), Once('b'), Once('c'), Once('e'), Rep('f'), Rep('k'), Once('l'), Once('m'), Rep('n'), Once('p'), Once('t'), Rep('x'), Rep('z')};
static const SubfieldRule kSfBib_536[] = {Once('a'), Rep('b'), Rep('c'), Rep('d')};
static const SubfieldRule kSfBib_540[] = {Once('a'), Once('b'), Once('c'), Once('d'), Once('3')};
static const SubfieldRule kSfBib_541[] = {Once('a'), Once('b'), Once('c'), Once('d'), Once('e'), Once('f'), Once('h'), Rep('n'), Rep('o'), Once('3')};
static const SubfieldRule kSfBib_544[] = {Rep('a'), Rep('b'), Rep('c'), Rep('d'), Rep('e')};
static const SubfieldRule kSfBib_555[] = {Once('a'), Once('b'), Once('c'), Once('d'), Once('u'), Once('3')};
static const SubfieldRule kSfBib_561[] = {Once('a'), Once('b'), Once('3')};
static const SubfieldRule kSfBib_562[] = {Once('a'), Rep('b'), Rep('c'), Rep('d'), Rep('e')};
static const SubfieldRule kSfBib_583[] = {Once('a'), Rep('b'), Rep('c'), Rep('d'), Rep('e'), Rep('f'), Rep('h'), Rep('i'), Rep('j'), Rep('k'), Rep('l'), Rep('n'), Rep('o'), Once('u'), Rep('x'), Rep('z'), Once('3')};
static const SubfieldRule kSfBib_584[] = {Rep('a'), Rep('b'), Once('3')};
static const SubfieldRule kSfBib_600[] = {Once('a'), Once('b'), Once('c'), Once('d'), Once('g'), Once('j'), Once('m'), Once('t'), Once('1')};
static const SubfieldRule kSfBib_610[] = {Once('a'), Rep('b'), Rep('c'), Rep('d'), Once('g'), Rep('n'), Once('t'), Once('1')};
static const SubfieldRule kSfBib_611[] = {Once('a'), Rep('b'), Rep('c'), Rep('d'), Once('n'), Once('t'), Once('1')};
static const SubfieldRule kSfBib_630[] = {Once('a'), Rep('b'), Once('c'), Once('d'), Once('f'), Once('g'), Once('i'), Once('j'), Once('l'), Once('m'), Rep('n'), Rep('p'), Once('q'), Once('r'), Once('s'), Rep('t'), Once('u')};
static const SubfieldRule kSfBib_650[] = {Once('a'), Once('b'), Once('c'), Once('d'), Once('e'), Rep('v'), Rep('x'), Rep('y'), Rep('z'), Once('2'), Once('3'), Once('5')};
static const SubfieldRule kSfBib_651[] = {Once('a'), Rep('b'), Rep('c'), OnceOld('8')};
static const SubfieldRule kSfBib_653[] = {Rep('a')};
static const SubfieldRule kSfBib_655[] = {Once('a'), Rep('v'), Rep('x'), Rep('y'), Rep('z'), Once('2'), Once('5')};
static const SubfieldRule kSfBib_670[] = {Once('a'), Once('b'), Once('c')};
static const SubfieldRule kSfBib_680[] = {Once('a'), Once('i')};
static const SubfieldRule kSfBib_700[] = {Once('a'), Once('b'), Once('c'), Once('d'), Once('g'), Once('j'), Once('m'), Once('x'), Once('4'), Once('8')};
static const SubfieldRule kSfBib_710[] = {Once('a'), Rep('b'), Rep('c'), Rep('d'), Once('g'), Rep('n'), Once('x'), Once('4'), Once('8')};
static const SubfieldRule kSfBib_711[] = {Once('a'), Rep('b'), Rep('c'), Rep('d'), Once('n'), Once('x'), Once('4'), Once('8')};
static const SubfieldRule kSfBib_730[] = {Once('a'), Rep('b'), Once('c'), Once('d'), Once('f'), Once('g'), Once('i'), Once('j'), Once('l'), Once('m'), Rep('n'), Rep('p'), Once('q'), Once('r'), Once('s'), Rep('t'), Once('u'), Once('8')};
static const SubfieldRule kSfBib_740[] = {Once('a'), Rep('b'), Once('c'), Rep('e'), OnceOld('i'), RepOld('l'), Rep('n'), Rep('p'), Rep('u'), Once('z'), Once('8')};
static const SubfieldRule kSfBib_741[] = {Once('a'), Rep('b'), Rep('n'), Rep('p'), Rep('u'), Once('z'), Once('8')};
static const SubfieldRule kSfBib_742[] = {Once('a'), Rep('b'), Once('m'), Rep('n'), Rep('p'), Rep('u'), Once('z'), Once('8')};
static const SubfieldRule kSfBib_743[] = {Once('a'), Rep('b'), Rep('n'), Rep('p'), Rep('u'), Once('z')};
static const SubfieldRule kSfBib_746[] = {Once('a'), Rep('b'), Rep('n'), Rep('p'), Once('z')};
static const SubfieldRule kSfBib_760[] = {Once('a'), Once('b'), Once('c'), Once('d'), Rep('g'), Once('h'), Once('i'), Once('m'), Rep('n'), Rep('o'), Once('s'), Once('t'), Once('w'), Once('x')};
static const SubfieldRule kSfBib_761[] = {Once('a'), Once('b'), Once('c'), Once('d'), Rep('g'), Once('h'), Once('i'), Once('m'), Rep('n'), Rep('o'), Once('s'), Once('t'), Once('v'), Once('w'), Once('x'), Rep('z')};
static const SubfieldRule kSfBib_765[] = {Once('a'), Once('b'), Once('c'), Once('d'), Rep('g'), Once('h'), Once('i'), Rep('k'), Once('m'), Rep('n'), Rep('o'), Once('s'), Once('t'), Once('w'), Once('x'), Rep('z')};
static const SubfieldRule kSfBib_773[] = {Once('a'), Once('b'), Once('d'), Rep('g'), Once('h'), Once('i'), Rep('k'), Once('m'), Rep('n'), Rep('o'), Once('p'), Once('s'), Once('t'), Once('w'), Once('x'), Rep('z')};
static const SubfieldRule kSfBib_787[] = {Once('a'), Once('b'), Once('d'), Rep('g'), Once('h'), Once('i'), Rep('k'), Once('m'), Rep('n'), Rep('o'), Once('s'), Once('t'), Once('v'), Once('w'), Once('x'), Rep('z')};
static const SubfieldRule kSfBib_852[] = {Once('a'), Rep('b'), Rep('c'), Rep('e'), Rep('f'), Rep('g'), Once('h'), Rep('i'), Rep('j'), Once('k'), Once('l'), Once('m'), Once('n'), Once('p'), Once('q'), Rep('s'), Once('t'), Rep('x'), Rep('z'), Once('3')};
static const SubfieldRule kSfBib_856[] = {Rep('a'), Rep('b'), Rep('c'), Rep('d'), Rep('f'), RepOld('g'), Once('h'), Rep('i'), Once('j'), Once('k'), Once('l'), Rep('m'), Once('n'), Once('o'), Once('p'), Once('q'), Once('r'), Rep('s'), Rep('t'), Once('u'), Rep('v'), Rep('w'), Rep('x'), Rep('y'), Rep('z'), Once('2'), Once('3')};
static const SubfieldRule kSfBib_876[] = {Once('a'), Once('b'), Once('c'), Once('d'), Once('e'), Once('h'), Once('j'), Once('l'), Once('p'), Once('r'), Once('t'), Once('x'), Once('z'), Once('3'), Once('8')};
static const SubfieldRule kSfBib_949[] = {Once('l')};

// Rows are {tag, flags, allowed first indicators, allowed second indicators, subfield list, its
// count}. A blank in an indicator string allows a blank indicator, and an empty string turns that
// indicator's check off, as for 001 to 008. Lists are shared: e.g. 036, 092, 310, 321 and 513 use
// the 028 list. FindTagRow keeps the first row of a tag, so a second row for the same tag would
// never be used.
const TagRule BibTagRules[] = {
    {1, kTagMandatory, "", "", nullptr, 0},
    {5, kTagMandatory, "", "", nullptr, 0},
    {7, 0, "", "", nullptr, 0},
    {8, kTagMandatory, "", "", nullptr, 0},
    {20, kTagRepeatable, " ", " ", kSfBib_020, Count(kSfBib_020)},
    {22, 0, " ", " ", kSfBib_022, Count(kSfBib_022)},
    {28, kTagRepeatable, "01234", " ", kSfBib_028, Count(kSfBib_028)},
    {34, kTagRepeatable, "013", " 01", kSfBib_034, Count(kSfBib_034)},
    {35, kTagRepeatable, " ", " ", kSfBib_035, Count(kSfBib_035)},
    {36, 0, " ", " ", kSfBib_028, Count(kSfBib_028)},
    {40, kTagMandatory, " ", " ", kSfBib_040, Count(kSfBib_040)},
    {41, 0, "01", " ", kSfBib_041, Count(kSfBib_041)},
    {44, 0, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {72, kTagRepeatable, " ", "1", kSfBib_044, Count(kSfBib_044)},
    {80, kTagRepeatable, " ", " ", kSfBib_080, Count(kSfBib_080)},
    {84, kTagRepeatable, " ", " ", kSfBib_084, Count(kSfBib_084)},
    {90, kTagRepeatable | kTagLocal, " ", " ", nullptr, 0},
    {92, kTagRepeatable | kTagLocal, " ", " ", kSfBib_028, Count(kSfBib_028)},
    {100, 0, "0123", "0", kSfBib_100, Count(kSfBib_100)},
    {110, 0, "12", "0", kSfBib_110, Count(kSfBib_110)},
    {111, 0, "2", "0", kSfBib_111, Count(kSfBib_111)},
    {130, 0, "0123456789", "0", kSfBib_130, Count(kSfBib_130)},
    {210, kTagRepeatable, "01", " ", kSfBib_210, Count(kSfBib_210)},
    {222, kTagRepeatable, "01", "0123456789", kSfBib_210, Count(kSfBib_210)},
    {240, 0, "01", "0123456789", kSfBib_130, Count(kSfBib_130)},
    {243, 0, "01", "0", kSfBib_243, Count(kSfBib_243)},
    {245, 0, "01", "0123456789", kSfBib_245, Count(kSfBib_245)},
    {250, 0, " ", " ", kSfBib_250, Count(kSfBib_250)},
    {254, 0, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {255, kTagRepeatable, " ", " ", kSfBib_255, Count(kSfBib_255)},
    {256, 0, " ", " ", kSfBib_256, Count(kSfBib_256)},
    {260, 0, " 01", " 01", kSfBib_260, Count(kSfBib_260)},
    {263, 0, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {300, kTagRepeatable, " ", " ", kSfBib_300, Count(kSfBib_300)},
    {301, 0, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {310, 0, " ", " ", kSfBib_028, Count(kSfBib_028)},
    {321, kTagRepeatable, " ", " ", kSfBib_028, Count(kSfBib_028)},
    {357, 0, " ", " ", kSfBib_357, Count(kSfBib_357)},
    {362, kTagRepeatable, "01", " ", kSfBib_044, Count(kSfBib_044)},
    {440, kTagRepeatable, " ", "0123456789", kSfBib_440, Count(kSfBib_440)},
    {450, kTagRepeatable, " ", " ", kSfBib_450, Count(kSfBib_450)},
    {490, kTagRepeatable, "01", " ", kSfBib_490, Count(kSfBib_490)},
    {500, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {501, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {502, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {503, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {504, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {505, kTagRepeatable, " ", " ", kSfBib_505, Count(kSfBib_505)},
    {506, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {510, kTagRepeatable, "01234", " ", kSfBib_510, Count(kSfBib_510)},
    {511, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {513, kTagRepeatable, " ", " ", kSfBib_028, Count(kSfBib_028)},
    {515, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {516, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {518, kTagRepeatable, " ", " ", kSfBib_518, Count(kSfBib_518)},
    {520, kTagRepeatable, " ", " ", kSfBib_520, Count(kSfBib_520)},
    {525, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {530, kTagRepeatable, " ", " ", kSfBib_530, Count(kSfBib_530)},
    {533, kTagRepeatable, " ", " ", kSfBib_533, Count(kSfBib_533)},
    {534, kTagRepeatable, " ", " ", kSfBib_534, Count(kSfBib_534)},
    {535, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {536, kTagRepeatable, " ", " ", kSfBib_536, Count(kSfBib_536)},
    {538, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {540, kTagRepeatable, " ", " ", kSfBib_540, Count(kSfBib_540)},
    {541, kTagRepeatable, " ", " ", kSfBib_541, Count(kSfBib_541)},
    {544, kTagRepeatable, " ", " ", kSfBib_544, Count(kSfBib_544)},
    {545, kTagRepeatable, " ", " ", kSfBib_520, Count(kSfBib_520)},
    {546, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {550, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {555, kTagRepeatable, " ", " ", kSfBib_555, Count(kSfBib_555)},
    {561, kTagRepeatable, " ", " ", kSfBib_561, Count(kSfBib_561)},
    {562, kTagRepeatable, " ", " ", kSfBib_562, Count(kSfBib_562)},
    {565, kTagRepeatable, " ", " ", kSfBib_562, Count(kSfBib_562)},
    {567, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {580, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {581, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {583, kTagRepeatable, " ", " ", kSfBib_583, Count(kSfBib_583)},
    {584, kTagRepeatable, " ", " ", kSfBib_584, Count(kSfBib_584)},
    {585, kTagRepeatable, " ", " ", kSfBib_518, Count(kSfBib_518)},
    {586, kTagRepeatable, " ", " ", kSfBib_518, Count(kSfBib_518)},
    {588, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {590, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {591, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {592, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {593, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {594, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {596, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {597, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {598, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {599, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {600, kTagRepeatable, "0123", "4", kSfBib_600, Count(kSfBib_600)},
    {610, kTagRepeatable, "12", "4", kSfBib_610, Count(kSfBib_610)},
    {611, kTagRepeatable, "2", "4", kSfBib_611, Count(kSfBib_611)},
    {630, kTagRepeatable, "0123456789", "4", kSfBib_630, Count(kSfBib_630)},
    {650, kTagRepeatable, " 012", "0247", kSfBib_650, Count(kSfBib_650)},
    {651, kTagRepeatable, " ", "4", kSfBib_651, Count(kSfBib_651)},
    {653, kTagRepeatable, " 012", " ", kSfBib_653, Count(kSfBib_653)},
    {655, kTagRepeatable, " ", "47", kSfBib_655, Count(kSfBib_655)},
    {667, kTagRepeatable, " ", " ", kSfBib_210, Count(kSfBib_210)},
    {670, kTagRepeatable, " ", " ", kSfBib_670, Count(kSfBib_670)},
    {678, kTagRepeatable, " ", " ", kSfBib_670, Count(kSfBib_670)},
    {680, kTagRepeatable, " ", " ", kSfBib_680, Count(kSfBib_680)},
    {700, kTagRepeatable, "0123", "012", kSfBib_700, Count(kSfBib_700)},
    {710, kTagRepeatable, "12", "0123", kSfBib_710, Count(kSfBib_710)},
    {711, kTagRepeatable, "2", "0123", kSfBib_711, Count(kSfBib_711)},
    {730, kTagRepeatable, "0123456789", "012", kSfBib_730, Count(kSfBib_730)},
    {740, kTagRepeatable, "0123456789", "012", kSfBib_740, Count(kSfBib_740)},
    {741, kTagRepeatable, "0123456789", "12", kSfBib_741, Count(kSfBib_741)},
    {742, kTagRepeatable, "0123456789", "12", kSfBib_742, Count(kSfBib_742)},
    {743, kTagRepeatable, "0123456789", "1", kSfBib_743, Count(kSfBib_743)},
    {744, kTagRepeatable, "0123456789", "12", kSfBib_741, Count(kSfBib_741)},
    {745, kTagRepeatable, "0123456789", "12", kSfBib_741, Count(kSfBib_741)},
    {746, kTagRepeatable, "0123456789", "1", kSfBib_746, Count(kSfBib_746)},
    {747, kTagRepeatable, "0123456789", "1", kSfBib_746, Count(kSfBib_746)},
    {748, kTagRepeatable, "0123456789", "1", kSfBib_746, Count(kSfBib_746)},
    {749, kTagRepeatable, "0123456789", "1", kSfBib_746, Count(kSfBib_746)},
    {750, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {753, kTagRepeatable, " ", " ", kSfBib_670, Count(kSfBib_670)},
    {760, kTagRepeatable, "01", " ", kSfBib_760, Count(kSfBib_760)},
    {761, kTagRepeatable, "01", " ", kSfBib_761, Count(kSfBib_761)},
    {762, kTagRepeatable, "01", " ", kSfBib_760, Count(kSfBib_760)},
    {765, kTagRepeatable, "01", " ", kSfBib_765, Count(kSfBib_765)},
    {767, kTagRepeatable, "01", " ", kSfBib_765, Count(kSfBib_765)},
    {770, kTagRepeatable, "01", " ", kSfBib_765, Count(kSfBib_765)},
    {772, kTagRepeatable, "01", " ", kSfBib_765, Count(kSfBib_765)},
    {773, kTagRepeatable, "01", " ", kSfBib_773, Count(kSfBib_773)},
    {774, kTagRepeatable, "01", " ", kSfBib_765, Count(kSfBib_765)},
    {775, kTagRepeatable, "01", " ", kSfBib_765, Count(kSfBib_765)},
    {780, kTagRepeatable, "01", "01234567", kSfBib_765, Count(kSfBib_765)},
    {785, kTagRepeatable, "01", "012345678", kSfBib_765, Count(kSfBib_765)},
    {787, kTagRepeatable, "01", " ", kSfBib_787, Count(kSfBib_787)},
    {841, 0, " ", " ", kSfBib_670, Count(kSfBib_670)},
    {850, kTagRepeatable, " ", " ", kSfBib_653, Count(kSfBib_653)},
    {852, kTagRepeatable, " ", " ", kSfBib_852, Count(kSfBib_852)},
    {856, kTagRepeatable, " 012347", " 012", kSfBib_856, Count(kSfBib_856)},
    {870, kTagRepeatable, " ", " ", nullptr, 0},
    {871, kTagRepeatable, " ", " ", nullptr, 0},
    {872, kTagRepeatable, " ", " ", nullptr, 0},
    {876, kTagRepeatable, " ", " ", kSfBib_876, Count(kSfBib_876)},
    {910, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {930, kTagRepeatable, " ", " ", kSfBib_044, Count(kSfBib_044)},
    {949, kTagRepeatable, " ", " ", kSfBib_949, Count(kSfBib_949)},
};
// Written as a number: lookups search only this many rows of BibTagRules, so it has to be changed
// with every row added or removed.
const int BibTagRuleCount = 142;

// Shared by 017 to 020 in the UDC table.
static const SubfieldRule kSfUdc_017[] = {Once('a'), Once('m')};

// Every indicator string is empty, so no indicator of these fields is checked; 001, 016, 600, 700,
// 752 and 911 have no list, so any subfield in them is reported as unknown.
const TagRule UdcTagRules[] = {
    {1, kTagMandatory, "", "", nullptr, 0},
    {16, 0, "", "", nullptr, 0},
    {17, kTagRepeatable, "", "", kSfUdc_017, Count(kSfUdc_017)},
    {18, kTagRepeatable, "", "", kSfUdc_017, Count(kSfUdc_017)},
    {19, 0, "", "", kSfUdc_017, Count(kSfUdc_017)},
    {20, kTagRepeatable, "", "", kSfUdc_017, Count(kSfUdc_017)},
    {600, 0, "", "", nullptr, 0},
    {700, 0, "", "", nullptr, 0},
    {752, 0, "", "", nullptr, 0},
    {911, 0, "", "", nullptr, 0},
};
// Ten, the number of rows above; kept by hand like BibTagRuleCount.
const int UdcTagRuleCount = 10;

// Seven groups of up to four tags; a 0 fills an unused place, and 130 stands in the first two
// groups.
const int16_t TagGroups[7][4] = {
    {100, 110, 111, 130},
    {130, 240, 243, 0},
    {760, 762, 0, 0},
    {765, 767, 0, 0},
    {770, 772, 0, 0},
    {773, 774, 0, 0},
    {780, 785, 0, 0},
};

// Exactly 32 tags, in ascending order.
const int16_t SubfieldARequired[32] = {
    100, 110, 111, 130, 210, 222, 240, 243, 245, 440, 600, 610, 611, 630, 650, 651,
    653, 655, 700, 710, 711, 730, 740, 741, 742, 743, 744, 745, 746, 747, 748, 749,
};

const NonfilingTag NonfilingTags[17] = {
    {130, 1}, {222, 2}, {240, 2}, {245, 2}, {440, 2}, {630, 1}, {730, 1}, {740, 1}, {741, 1},
    {742, 1}, {743, 1}, {744, 1}, {745, 1}, {746, 1}, {747, 1}, {748, 1}, {749, 1},
};

const char *const LibraryCodes[32] = {
    "Bcs1", "B503", "B12", "B11", "D1",    "B2",   "B10", "Szl1", "Gy1",  "B9", "B3",
    "M1",   "B8",   "B14", "B7",  "B1",    "P1",   "B13", "Sz1",  "G1",   "Sz4", "Szo1",
    "H1",   "B1700", "St1", "B419", "M2",  "B646", "S1",  "Szk1", "D10",  "B1091",
};

const char *const SubjectSourceCodes[17] = {
    "internet", "doktip", "feor", "video", "geo",  "ikr",   "isco", "klte", "ktt",
    "altm",     "mnb",    "omikk", "taxaurusz", "tankv", "oszk", "oszta", "szte",
};


// Returns the byte at pos (0 for the first indicator, 1 for the second) as 0 to 255, or -1 when
// the occurrence, its text or the position is missing; reading the byte as unsigned keeps bytes
// above 0x7F from looking like -1. E.g. an occurrence of length 1 gives its first indicator and -1
// for the second.
int OccurrenceIndicator(const FieldOccurrence *occ, int pos)
{
    if (occ == nullptr || occ->text == nullptr || pos < 0 || pos >= occ->length)
        return -1;
    return static_cast<unsigned char>(occ->text[pos]);
}

// Maps the -1 of OccurrenceIndicator to '?' for messages; any byte value is returned as it is.
char IndicatorChar(int indicator)
{
    return indicator < 0 ? '?' : static_cast<char>(indicator);
}

// Reads an optional run of white space, one sign and then digits, all within len bytes, clamping
// to int. E.g. "  -12ab" gives -12, "8" gives 8, "x" or an empty text gives 0, 99999999999 gives
// INT_MAX and -99999999999 gives INT_MIN.
int ReadDecimalPrefix(const char *text, int len)
{
    if (text == nullptr)
        return 0;
    int i = 0;
    // Blank, tab, newline, vertical tab, form feed and carriage return are skipped, the set
    // isspace takes in the C locale.
    while (i < len && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < len && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < len && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Held at INT_MAX + 1, so value * 10 stays far inside long long; that bound negates to
        // exactly INT_MIN, and on the positive side it is clamped to INT_MAX below.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;  // clamped below; stop growing
        }
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

namespace {

// The first row of the tag, from an index of the table made when it is
// first used.
int FindTagRow(const TagRule *table, int rowCount, int tag)
{
    // A null table or a table without rows gives -1.
    if (table == nullptr || rowCount <= 0)
        return -1;
    // The first row of each tag from 0 to 999, for the two tables used last
    // (the bibliographic and the UDC rules), each made when first used.
    struct RowIndex {
        const TagRule *table;
        int rows;
        int16_t first[1000];
    };
    // Two slots per thread, keyed on the table address and row count; older names the slot to
    // build next, so a third table replaces the slot built longest ago. A table's contents are not
    // looked at again once indexed, so it must not change after its first lookup.
    static thread_local RowIndex indexes[2];
    static thread_local int older = 0;
    RowIndex *index = nullptr;
    for (RowIndex &x : indexes)
        if (x.table == table && x.rows == rowCount)
            index = &x;
    // Row numbers are stored as int16_t, so a table of more than 32767 rows gets no index and is
    // scanned.
    if (!index && rowCount <= 32767) {
        index = &indexes[older];
        older = 1 - older;
        for (int16_t &r : index->first)
            r = -1;
        // Built from the last row to the first, so for a tag with several rows the first one is
        // kept, as in the linear scan.
        for (int i = rowCount - 1; i >= 0; --i) {
            const int t = table[i].tag;
            if (t >= 0 && t < 1000)
                index->first[t] = static_cast<int16_t>(i);
        }
        index->table = table;
        index->rows = rowCount;
    }
    // Tags outside 0 to 999 fall through to the scan, which also returns only the first row.
    if (index && tag >= 0 && tag < 1000)
        return index->first[tag];
    for (int i = 0; i < rowCount; ++i)
        if (table[i].tag == tag)
            return i;
    return -1;
}

} // namespace

// For tag 1 with a buffer, first copies the first occurrence's text, cut to bufLen bytes and
// zero-terminated, so copyBuf needs bufLen + 1 bytes: e.g. a 25-byte 001 with bufLen 20 leaves 20
// bytes and a terminator at copyBuf[20], and a missing 001 leaves an empty string. Then reports an
// unknown tag (message 3, result -1), a repeated non-repeatable tag (message 2) and a local tag,
// and returns the row index.
int CheckTagRule(const TagRule *table, int rowCount, const FieldEntry *entry, int tag,
                 char *copyBuf, int bufLen)
{
    // With bufLen 0 only the terminator is written.
    if (tag == 1 && copyBuf != nullptr && bufLen >= 0) {
        int n = 0;
        if (entry != nullptr && entry->occurrenceCount > 0 && entry->occurrences != nullptr) {
            const FieldOccurrence &first = entry->occurrences[0];
            n = first.text != nullptr ? first.length : 0;
            if (n > bufLen)
                n = bufLen;
            if (n > 0)
                std::memcpy(copyBuf, first.text, static_cast<size_t>(n));
        }
        copyBuf[n < 0 ? 0 : n] = '\0';
    }
    const int row = FindTagRow(table, rowCount, tag);
    if (row < 0) {
        ReportMessage(3, tag);
        return -1;
    }
    // One message per field, not per extra occurrence: three 250 occurrences give a single message
    // 2.
    if (!(table[row].flags & kTagRepeatable) && entry != nullptr && entry->occurrenceCount >= 2)
        ReportMessage(2, tag);
    // Message 98 has no row in the message table, so ReportMessage stores and counts nothing for
    // the local tags 090 and 092.
    if (table[row].flags & kTagLocal)
        ReportMessage(98, tag);
    return row;
}

namespace {

// A subfield code is one record byte.
char CodeForMessage(unsigned char code)
{
    const char c = static_cast<char>(code);
    return RecordCharToProgram(&c, 1);
}

// Returns the first entry with the code, compared as unsigned bytes. Rows with a null list and
// count 0 (001, 005, 007, 008, 090, 870 to 872 and several UDC rows) give null for every code, so
// each of their subfields is reported as unknown.
const SubfieldRule *FindSubfieldRule(const TagRule *row, unsigned char code)
{
    for (int i = 0; i < row->subfieldCount; ++i) {
        if (static_cast<unsigned char>(row->subfields[i].code) == code)
            return &row->subfields[i];
    }
    return nullptr;
}

// A null or empty list turns the check off. A NUL indicator byte is rejected explicitly, because
// strchr would find the list's terminator for it. A missing indicator (-1) is reported as '?'
// unconverted, any other byte through RecordCharToProgram; e.g. '5' as first indicator of 100,
// whose list is "0123", gives message 4 with '5'.
void CheckIndicator(const char *allowed, int indicator, int message, int tag, int k)
{
    if (allowed == nullptr || allowed[0] == '\0')
        return;
    if (indicator >= 0 && indicator != 0 && std::strchr(allowed, indicator) != nullptr)
        return;
    const char c = IndicatorChar(indicator);
    ReportMessage(message, indicator < 0 ? c : RecordCharToProgram(&c, 1), tag, k);
}

}  // namespace

// For each occurrence, numbered from 1 in the messages, checks both indicators against the row,
// then each subfield: repeats of a once-only code (6), unknown codes (7), $8 values below 1 (36)
// and obsolete codes (8). Also leaves 740's occurrence count in Field740Count and raises
// MaxLinkNumber to the largest $8 value read.
void CheckIndicatorsAndSubfields(const FieldEntry *entry, int tag, const TagRule *row)
{
    if (entry == nullptr || row == nullptr || entry->occurrences == nullptr)
        return;
    // Set only when 740 is checked; for a record without 740 the value stays whatever it was
    // before this call.
    if (tag == 740)
        Field740Count = entry->occurrenceCount;
    for (int o = 0; o < entry->occurrenceCount; ++o) {
        const FieldOccurrence &occ = entry->occurrences[o];
        const int k = o + 1;
        CheckIndicator(row->ind1, OccurrenceIndicator(&occ, 0), 4, tag, k);
        CheckIndicator(row->ind2, OccurrenceIndicator(&occ, 1), 5, tag, k);

        // Once-only codes met so far in this occurrence; a code is a byte,
        // so a flag per byte value bounds the list.
        bool seen[256] = {};
        // A null subfield array is treated as no subfields even when subfieldCount is positive.
        for (int s = 0; s < occ.subfieldCount && occ.subfields != nullptr; ++s) {
            const Subfield &sf = occ.subfields[s];
            const unsigned char code = sf.code;
            // Each later repeat is reported, so three $a in a 100 give message 6 twice; an unknown
            // code is never marked, so it is reported as unknown each time but never as a repeat.
            if (seen[code])
                ReportMessage(6, CodeForMessage(code), tag, k);
            const SubfieldRule *rule = FindSubfieldRule(row, code);
            if (rule == nullptr) {
                ReportMessage(7, CodeForMessage(code), tag, k);
                continue;
            }
            // Only a listed $8 is read, since an unknown one left the loop above; an obsolete one
            // is read too. E.g. "3" raises MaxLinkNumber to 3 if it was lower, while a text
            // without digits reads as 0 and gives message 36 with 0.
            if (sf.code == '8') {
                const int value = ReadDecimalPrefix(sf.text, sf.length);
                if (value < 1)
                    ReportMessage(36, value, tag, k);
                if (value > MaxLinkNumber)
                    MaxLinkNumber = value;
            }
            // Reported for every use, also for a repeat that was already reported above.
            if (rule->obsolete)
                ReportMessage(8, CodeForMessage(code), tag, k);
            // Repeatable codes are never marked, so they may occur any number of times.
            if (!rule->repeatable)
                seen[code] = true;
        }
    }
}

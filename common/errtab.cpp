// Message tables of the ExecErr codes and the look-up over them.
#include "common/errtab.h"

#include <cstring>

#include "zxcore/stdstr.h"

namespace {

// Texts of codes 0 to 161, one per code (some codes share a text).
const char *const kFirstTable[] = {
    /*   0 */ "Nincs hiba",
    /*   1 */ "DOS: rossz funkció kód",
    /*   2 */ "DOS: nincs ilyen file",
    /*   3 */ "DOS: nincs ilyen path",
    /*   4 */ "DOS: nincs ilyen handle",
    /*   5 */ "DOS: tiltott elérés",
    /*   6 */ "DOS: rossz handle",
    /*   7 */ "DOS: memória hiba",
    /*   8 */ "DOS: nincs memória",
    /*   9 */ "DOS: rossz cím",
    /*  10 */ "DOS: rossz környezet",
    /*  11 */ "DOS: rossz formátum",
    /*  12 */ "DOS: rossz elérési mód",
    /*  13 */ "DOS: rossz adat",
    /*  14 */ "DOS: ???",
    /*  15 */ "DOS: rossz drive",
    /*  16 */ "DOS: aktuális directory",
    /*  17 */ "DOS: ugyanaz a meghajtó",
    /*  18 */ "DOS: nincs több file",
    /*  19 */ "DOS: védett",
    /*  20 */ "DOS: rossz egység",
    /*  21 */ "DOS: Nem üzemkész",
    /*  22 */ "DOS: parancs",
    /*  23 */ "DOS: adathiba",
    /*  24 */ "DOS: kérés",
    /*  25 */ "DOS: file pozícionálás",
    /*  26 */ "DOS: rossz média",
    /*  27 */ "DOS: szektor hiba",
    /*  28 */ "DOS: papír kifogyott",
    /*  29 */ "DOS: file írás hiba",
    /*  30 */ "DOS: file olvasás hiba",
    /*  31 */ "DOS: általános hiba",
    /*  32 */ "DOS: file létezik",
    /*  33 */ "DOS: egyéb hiba",
    /*  34 */ "<max zxfile errno>",
    /*  35 */ "Adatbázis módosítás letiltva",
    /*  36 */ "FR: rossz luk nyilvántartó tábla",
    /*  37 */ "FR: rossz luk láncolás",
    /*  38 */ "FR: rossz fejléc típus",
    /*  39 */ "FR: rossz rekord lezáró",
    /*  40 */ "FR: rossz rekord azonosító",
    /*  41 */ "FR: kicsi hely luk felvételre",
    /*  42 */ "FR: XREF-et nem találja",
    /*  43 */ "FR: XREF tábla bővítési hiba",
    /*  44 */ "FR: XREF törlése sikertelen",
    /*  45 */ "FR: XREF olvasása sikertelen",
    /*  46 */ "FR: XREF írása sikertelen",
    /*  47 */ "FR: XREF túl nagy index",
    /*  48 */ "FR: XREF eltérő paraméterek",
    /*  49 */ "FR: XREF tábla maximális",
    /*  50 */ "Törölt rekord",
    /*  51 */ "FR: rossz rekord pozíció",
    /*  52 */ "FR: nincs több rekord",
    /*  53 */ "FR: luklánc",
    /*  54 */ "FR: luklánc",
    /*  55 */ "FR: luklánc",
    /*  56 */ "FR: luklánc",
    /*  57 */ "FR: luklánc",
    /*  58 */ "FR: nagyobb a luk",
    /*  59 */ "FR: rossz előző luk lezárás",
    /*  60 */ "FR: XREF adat hiba",
    /*  61 */ "FR: XREF adat méret",
    /*  62 */ "FR: file vége utáni olvasás",
    /*  63 */ "FR: file vége",
    /*  64 */ "<max var rec no>",
    /*  65 */ "FF: rossz file sorszám",
    /*  66 */ "FF: túl sok file",
    /*  67 */ "FF: rossz file típus",
    /*  68 */ "<max file no errno>",
    /*  69 */ "LF: rossz file szám",
    /*  70 */ "LF: már megnyitott file",
    /*  71 */ "Hivatkozott rekord nem törölhető !",
    /*  72 */ "LF: file már lezárva",
    /*  73 */ "<max log errno>",
    /*  74 */ "RL: Nincs elég memória",
    /*  75 */ "RL: túl sok lock",
    /*  76 */ "RL: nem lock-olt rekord",
    /*  77 */ "RL: rossz lock kérés",
    /*  78 */ "RL: LOCK-olt rekord írási kísérlet",
    /*  79 */ "RL: rekord megváltozott",
    /*  80 */ "RL: rekord törlődött",
    /*  81 */ "FR: A rekord lock-olt",
    /*  82 */ "Egyéb lock hiba",
    /*  83 */ "Nincs találat",
    /*  84 */ "Ilyen kulcs már létezik",
    /*  85 */ "Kulcs kezelési hiba",
    /*  86 */ "Egyéb indexfájl hiba",
    /*  87 */ "AL: max. mélység ",
    /*  88 */ "AL: rekord olvasás",
    /*  89 */ "AL: rekord típus",
    /*  90 */ "AL: főmező",
    /*  91 */ "AL: üres szelet",
    /*  92 */ "<max alias errno>",
    /*  93 */ "<max fab errno>",
    /*  94 */ "Rossz modul törzs (file sérült)",
    /*  95 */ "Nincs adatbázis",
    /*  96 */ "Nem megfelelő adatfile-beli rekord",
    /*  97 */ "Nem lehet kilépni, amíg a nyomtatás folyik",
    /*  98 */ "Nyomtató nem mžködik",
    /*  99 */ "Soros vonal nem mžködik",
    /* 100 */ "Nincs nyomtató definíció",
    /* 101 */ "Nagyon sok rekord végignézése szükséges",
    /* 102 */ "Lebegő pontos számolási hiba",
    /* 103 */ "Nincs megadva modul név",
    /* 104 */ "Kritikus file hiba",
    /* 105 */ "File hiba",
    /* 106 */ "Saját magára nem mutathat",
    /* 107 */ "A rekordra hivatkoznak",
    /* 108 */ "Naplózási hiba",
    /* 109 */ "Nincs adatbázis leírás",
    /* 110 */ "Sérült az adatbázis",
    /* 111 */ "Rossz adatbázis kor",
    /* 112 */ "Túl sok rekord",
    /* 113 */ "Rossz rekord",
    /* 114 */ "Megtelt a diszk",
    /* 115 */ "Ugyanaz a file",
    /* 116 */ "Rossz keresőkérdés",
    /* 117 */ "Rossz adatfile név",
    /* 118 */ "Rossz index név",
    /* 119 */ "Rossz rekord tipus név",
    /* 120 */ "Rossz mezőnév",
    /* 121 */ "Nincsenek betöltve mezőnevek",
    /* 122 */ "Rossz mező sorszám",
    /* 123 */ "Nem definiált halmaz",
    /* 124 */ "Fel nem használt halmaz",
    /* 125 */ "Elveszik a halmaz",
    /* 126 */ "Túl bonyolult keresőkérdés",
    /* 127 */ "Paraméterek nem folytonosak",
    /* 128 */ "Nincs ilyen halmaz",
    /* 129 */ "Rossz mező tipus",
    /* 130 */ "Adatbázis mentés sikertelen",
    /* 131 */ "Rossz tranzakció elem",
    /* 132 */ "Rossz paraméter szám",
    /* 133 */ "Rossz szerver kérés",
    /* 134 */ "EMS, XMS hiba",
    /* 135 */ "Cache err 1",
    /* 136 */ "Cache err 2",
    /* 137 */ "Cache elfelejtve",
    /* 138 */ "Tranz fogad hiba",
    /* 139 */ "Tranz 2 hiba",
    /* 140 */ "Eltérő program verziók",
    /* 141 */ "VOZIVIR nem megy",
    /* 142 */ "Mezőérték kötelező",
    /* 143 */ "Érvénytelen formátum",
    /* 144 */ "Nem megengedett műveleti jel",
    /* 145 */ "A keresőkérdés verziója eltérő",
    /* 146 */ "Rekord módosítási hiba",
    /* 147 */ "Ismétlődés megadása kötelező",
    /* 148 */ "Az index a határokon kívülre mutat",
    /* 149 */ "A mező nincs kitöltve",
    /* 150 */ "A rekord lekérdezése sikertelen",
    /* 151 */ "A mező nem ismételhető",
    /* 152 */ "Hiba a halmaz ellenőrzése során",
    /* 153 */ "Hiba a halmaz ellenőrzése során [2]",
    /* 154 */ "Hiba a halmaz ellenőrzése során [3]",
    /* 155 */ "Hiba a halmaz ellenőrzése során [4]",
    /* 156 */ "Hiba a halmaz ellenőrzése során [5]",
    /* 157 */ "Hiba a halmaz ellenőrzése során [6]",
    /* 158 */ "Hiba a halmaz ellenőrzése során [7]",
    /* 159 */ "Hiba a halmaz ellenőrzése során [8]",
    /* 160 */ "+10",
    /* 161 */ "+11",};

// Texts of codes 200 to 221.
const char *const kSecondTable[] = {
    /* 200 */ "e0",
    /* 201 */ "Nincs elég memória",
    /* 202 */ "Szerver nem működik",
    /* 203 */ "Szerver nem válaszol",
    /* 204 */ "Nincs ilyen modul",
    /* 205 */ "Szerver 10 perc múlva kilép",
    /* 206 */ "Szerver 5 perc múlva kilép",
    /* 207 */ "Szerver kilépett",
    /* 208 */ "Egyéb hiba",
    /* 209 */ "Memória felülírás",
    /* 210 */ "Nincs bejelentkezve",
    /* 211 */ "Túl sok felhasználó",
    /* 212 */ "Szerver hiba miatt kilépett",
    /* 213 */ "Szerver dátum / idő más",
    /* 214 */ "Szerver verzió különböző",
    /* 215 */ "Másik könyvtár szervere",
    /* 216 */ "Egyéb kliens hiba",
    /* 217 */ "Nem várt válasz",
    /* 218 */ "Másik szerver indult, a program most kilép",
    /* 219 */ "e1",
    /* 220 */ "e2",
    /* 221 */ "e3",};

// Entries in the first table, which starts at code 0, so a code below this count is its own index
// into it.
const unsigned kFirstCount = sizeof kFirstTable / sizeof kFirstTable[0];
// Code of the second table's first entry; codes from the end of the first table up to 199 fall in
// the gap between the tables and have no text.
const unsigned kSecondBase = 200;
// Entries in the second table, so its codes run from 200 to 200 + kSecondCount - 1, that is 221.
const unsigned kSecondCount = sizeof kSecondTable / sizeof kSecondTable[0];

// These asserts stop the build when an entry is added to or dropped from a table. Each text's
// position is its code, so such a shift would give every later code the wrong message.
static_assert(kFirstCount == 162, "first table covers codes 0 to 161");
static_assert(kSecondCount == 22, "second table covers codes 200 to 221");

// The code's text, or null when the code has none.
const char *LookUp(unsigned code)
{
    // Codes 0 to 161 index the first table directly; for example, code 83 reads entry 83.
    if (code < kFirstCount)
        return kFirstTable[code];
    // The subtraction happens only after code >= 200 is known, so it cannot wrap to a huge
    // unsigned value. For example, code 205 reads entry 5 of the second table.
    if (code >= kSecondBase && code - kSecondBase < kSecondCount)
        return kSecondTable[code - kSecondBase];
    // Codes 162 to 199, and codes from 222 up, reach this point.
    return nullptr;
}

} // namespace

// Gives the table text alone, copied into the returned string, or IntToNarrow of the code when the
// code has no text.
std::string ExecErrText(ExecErr code)
{
    // LookUp returns a pointer into a static table, which stays valid for the whole program.
    const char *text = LookUp(code);
    if (text)
        return text;
    return IntToNarrow(code, 0, false);
}

std::string ExecErrTextWithCode(ExecErr code)
{
    const char *text = LookUp(code);
    // A code without a text gives the bare IntToNarrow form with no parentheses, the same result
    // ExecErrText gives for that code.
    if (!text)
        return IntToNarrow(code, 0, false);
    // Builds the text, a space, an opening parenthesis, IntToNarrow of the code and a closing
    // parenthesis, so a code with a message shows both the message and its number.
    std::string out(text);
    out += " (";
    out += IntToNarrow(code, 0, false);
    out += ')';
    return out;
}

// Message with code for the code held in an ExecErrRecord; only the record's code field is used.
std::string ExecErrRecordText(const ExecErrRecord *record)
{
    // A null record gives a fixed English text instead of a lookup, so callers may pass a missing
    // record.
    if (!record)
        return "Invalid ExecErr";
    return ExecErrTextWithCode(record->code);
}

// Text of an errno value from the C library, copied into a std::string so the caller does not
// depend on strerror_r's buffer or static storage.
std::string SystemErrorText(int errnum)
{
    // The 256 bytes give strerror_r room when it formats the text into the caller's buffer, as it
    // does for an unknown errnum.
    char work[256];
    // Zeroing makes the buffer start as an empty, terminated text.
    memset(work, 0, sizeof work);
    // GNU form: the text may be a static string rather than the buffer, so
    // the returned pointer is the one to use.
    const char *text = strerror_r(errnum, work, sizeof work);
    // A null return gives an empty string, because the standard does not allow constructing
    // std::string from a null pointer.
    return text ? std::string(text) : std::string();
}

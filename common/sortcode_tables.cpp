// The constant tables of the internal code and of the record-text
// converters.  The tables written out here are the data; the lookup tables
// below them are derived from it at compile time, so every table is written
// once and all of them are ready before any static initialisation runs.
#include "common/marcconv.h"
#include "common/sortcode.h"

#include <cstdint>

// Master alphabet: Unicode value of every SortCode, 0 when the code has no
// character.  Codes below 0x20 hold the private-use placeholders of the
// control codes.
constexpr uint16_t MasterAlphabet[SORTCODE_COUNT] = {
    0x0000, // 0x000 end of text
    0x0000, // 0x001 control code
    0x0000, // 0x002 control code
    0x0000, // 0x003 escape
    0x0000, // 0x004 page break
    0x0000, // 0x005 line break
    0xF0C4, // 0x006 ignored character (placeholder)
    0xF0A5, // 0x007 control code (placeholder)
    0xF0C5, // 0x008 control code (placeholder)
    0xF0C6, // 0x009 tab (placeholder)
    0x0000, // 0x00A raw line feed
    0xF0D8, // 0x00B control code (placeholder)
    0xF0CD, // 0x00C control code (placeholder)
    0xF0CA, // 0x00D control code (placeholder)
    0xF0A8, // 0x00E list separator (placeholder)
    0xF0DC, // 0x00F non-filing start (placeholder)
    0xF0DB, // 0x010 non-filing end (placeholder)
    0xF0DE, // 0x011 non-filing end (placeholder)
    0xF0A3, // 0x012 control code (placeholder)
    0xF0B3, // 0x013 control code (placeholder)
    0xF0E9, // 0x014 control code (placeholder)
    0xF0F9, // 0x015 control code (placeholder)
    0xF0EB, // 0x016 control code (placeholder)
    0xF0FB, // 0x017 control code (placeholder)
    0xF0ED, // 0x018 control code (placeholder)
    0xF0FD, // 0x019 control code (placeholder)
    0xF0AB, // 0x01A control code (placeholder)
    0xF0AD, // 0x01B collation mark (placeholder)
    0xF0AF, // 0x01C collation mark (placeholder)
    0xF0BF, // 0x01D collation mark (placeholder)
    0xF0B1, // 0x01E control code (placeholder)
    0xF0A7, // 0x01F line feed of stored text (placeholder)
    0x0020, // 0x020 space
    0x00B7, // 0x021 · middle dot
    0x002E, // 0x022 . full stop
    0x002C, // 0x023 , comma
    0x003A, // 0x024 : colon
    0x003B, // 0x025 ; semicolon
    0x0021, // 0x026 ! exclamation mark
    0x00A1, // 0x027 ¡ inverted exclamation mark
    0x003F, // 0x028 ? question mark
    0x00BF, // 0x029 ¿ inverted question mark
    0x0060, // 0x02A ` grave accent
    0x0027, // 0x02B ' apostrophe
    0x0022, // 0x02C " quotation mark
    0x201E, // 0x02D „ double low-9 quotation mark
    0x2013, // 0x02E – en dash
    0x2014, // 0x02F — em dash
    0x0030, // 0x030 0 digit zero
    0x0031, // 0x031 1 digit one
    0x0032, // 0x032 2 digit two
    0x0033, // 0x033 3 digit three
    0x0034, // 0x034 4 digit four
    0x0035, // 0x035 5 digit five
    0x0036, // 0x036 6 digit six
    0x0037, // 0x037 7 digit seven
    0x0038, // 0x038 8 digit eight
    0x0039, // 0x039 9 digit nine
    0x002B, // 0x03A + plus sign
    0x002D, // 0x03B - hyphen-minus
    0x002A, // 0x03C * asterisk
    0x00D7, // 0x03D × multiplication sign
    0x002F, // 0x03E / solidus
    0x003D, // 0x03F = equals sign
    0x0028, // 0x040 ( left parenthesis
    0x0029, // 0x041 ) right parenthesis
    0x005B, // 0x042 [ left square bracket
    0x005D, // 0x043 ] right square bracket
    0x007B, // 0x044 { left curly bracket
    0x007D, // 0x045 } right curly bracket
    0x003C, // 0x046 < less-than sign
    0x003E, // 0x047 > greater-than sign
    0x0025, // 0x048 % percent sign
    0x00A7, // 0x049 § section sign
    0x0026, // 0x04A & ampersand
    0x00B0, // 0x04B ° degree sign
    0x00DF, // 0x04C ß latin small letter sharp s
    0x20AC, // 0x04D € euro sign
    0x0000, // 0x04E none
    0x0000, // 0x04F none
    0x0000, // 0x050 none
    0x0000, // 0x051 none
    0x0000, // 0x052 none
    0x0000, // 0x053 none
    0x0061, // 0x054 a latin small letter a
    0x0041, // 0x055 A latin capital letter a
    0x00E1, // 0x056 á latin small letter a with acute
    0x00C1, // 0x057 Á latin capital letter a with acute
    0x00E0, // 0x058 à latin small letter a with grave
    0x00C0, // 0x059 À latin capital letter a with grave
    0x00E2, // 0x05A â latin small letter a with circumflex
    0x00C2, // 0x05B Â latin capital letter a with circumflex
    0x0103, // 0x05C ă latin small letter a with breve
    0x0102, // 0x05D Ă latin capital letter a with breve
    0x00E3, // 0x05E ã latin small letter a with tilde
    0x00C3, // 0x05F Ã latin capital letter a with tilde
    0x0101, // 0x060 ā latin small letter a with macron
    0x0100, // 0x061 Ā latin capital letter a with macron
    0x00E4, // 0x062 ä latin small letter a with diaeresis
    0x00C4, // 0x063 Ä latin capital letter a with diaeresis
    0x0105, // 0x064 ą latin small letter a with ogonek
    0x0104, // 0x065 Ą latin capital letter a with ogonek
    0x00E5, // 0x066 å latin small letter a with ring above
    0x00C5, // 0x067 Å latin capital letter a with ring above
    0x0062, // 0x068 b latin small letter b
    0x0042, // 0x069 B latin capital letter b
    0x0063, // 0x06A c latin small letter c
    0x0043, // 0x06B C latin capital letter c
    0x0107, // 0x06C ć latin small letter c with acute
    0x0106, // 0x06D Ć latin capital letter c with acute
    0x010D, // 0x06E č latin small letter c with caron
    0x010C, // 0x06F Č latin capital letter c with caron
    0x00E7, // 0x070 ç latin small letter c with cedilla
    0x00C7, // 0x071 Ç latin capital letter c with cedilla
    0x0064, // 0x072 d latin small letter d
    0x0044, // 0x073 D latin capital letter d
    0x010F, // 0x074 ď latin small letter d with caron
    0x010E, // 0x075 Ď latin capital letter d with caron
    0x0111, // 0x076 đ latin small letter d with stroke
    0x0110, // 0x077 Đ latin capital letter d with stroke
    0x0065, // 0x078 e latin small letter e
    0x0045, // 0x079 E latin capital letter e
    0x00E9, // 0x07A é latin small letter e with acute
    0x00C9, // 0x07B É latin capital letter e with acute
    0x00E8, // 0x07C è latin small letter e with grave
    0x00C8, // 0x07D È latin capital letter e with grave
    0x00EA, // 0x07E ê latin small letter e with circumflex
    0x00CA, // 0x07F Ê latin capital letter e with circumflex
    0x0115, // 0x080 ĕ latin small letter e with breve
    0x0114, // 0x081 Ĕ latin capital letter e with breve
    0x0113, // 0x082 ē latin small letter e with macron
    0x0112, // 0x083 Ē latin capital letter e with macron
    0x00EB, // 0x084 ë latin small letter e with diaeresis
    0x00CB, // 0x085 Ë latin capital letter e with diaeresis
    0x0119, // 0x086 ę latin small letter e with ogonek
    0x0118, // 0x087 Ę latin capital letter e with ogonek
    0x0066, // 0x088 f latin small letter f
    0x0046, // 0x089 F latin capital letter f
    0x0067, // 0x08A g latin small letter g
    0x0047, // 0x08B G latin capital letter g
    0x0068, // 0x08C h latin small letter h
    0x0048, // 0x08D H latin capital letter h
    0x0069, // 0x08E i latin small letter i
    0x0049, // 0x08F I latin capital letter i
    0x00ED, // 0x090 í latin small letter i with acute
    0x00CD, // 0x091 Í latin capital letter i with acute
    0x00EC, // 0x092 ì latin small letter i with grave
    0x00CC, // 0x093 Ì latin capital letter i with grave
    0x00EE, // 0x094 î latin small letter i with circumflex
    0x00CE, // 0x095 Î latin capital letter i with circumflex
    0x012B, // 0x096 ī latin small letter i with macron
    0x012A, // 0x097 Ī latin capital letter i with macron
    0x00EF, // 0x098 ï latin small letter i with diaeresis
    0x00CF, // 0x099 Ï latin capital letter i with diaeresis
    0x006A, // 0x09A j latin small letter j
    0x004A, // 0x09B J latin capital letter j
    0x006B, // 0x09C k latin small letter k
    0x004B, // 0x09D K latin capital letter k
    0x006C, // 0x09E l latin small letter l
    0x004C, // 0x09F L latin capital letter l
    0x013A, // 0x0A0 ĺ latin small letter l with acute
    0x0139, // 0x0A1 Ĺ latin capital letter l with acute
    0x013C, // 0x0A2 ļ latin small letter l with cedilla
    0x013B, // 0x0A3 Ļ latin capital letter l with cedilla
    0x0142, // 0x0A4 ł latin small letter l with stroke
    0x0141, // 0x0A5 Ł latin capital letter l with stroke
    0x006D, // 0x0A6 m latin small letter m
    0x004D, // 0x0A7 M latin capital letter m
    0x006E, // 0x0A8 n latin small letter n
    0x004E, // 0x0A9 N latin capital letter n
    0x0144, // 0x0AA ń latin small letter n with acute
    0x0143, // 0x0AB Ń latin capital letter n with acute
    0x0148, // 0x0AC ň latin small letter n with caron
    0x0147, // 0x0AD Ň latin capital letter n with caron
    0x00F1, // 0x0AE ñ latin small letter n with tilde
    0x00D1, // 0x0AF Ñ latin capital letter n with tilde
    0x006F, // 0x0B0 o latin small letter o
    0x004F, // 0x0B1 O latin capital letter o
    0x00F3, // 0x0B2 ó latin small letter o with acute
    0x00D3, // 0x0B3 Ó latin capital letter o with acute
    0x00F2, // 0x0B4 ò latin small letter o with grave
    0x00D2, // 0x0B5 Ò latin capital letter o with grave
    0x00F4, // 0x0B6 ô latin small letter o with circumflex
    0x00D4, // 0x0B7 Ô latin capital letter o with circumflex
    0x014D, // 0x0B8 ō latin small letter o with macron
    0x014C, // 0x0B9 Ō latin capital letter o with macron
    0x00F6, // 0x0BA ö latin small letter o with diaeresis
    0x00D6, // 0x0BB Ö latin capital letter o with diaeresis
    0x0151, // 0x0BC ő latin small letter o with double acute
    0x0150, // 0x0BD Ő latin capital letter o with double acute
    0x00F5, // 0x0BE õ latin small letter o with tilde
    0x00D5, // 0x0BF Õ latin capital letter o with tilde
    0x0070, // 0x0C0 p latin small letter p
    0x0050, // 0x0C1 P latin capital letter p
    0x0071, // 0x0C2 q latin small letter q
    0x0051, // 0x0C3 Q latin capital letter q
    0x0072, // 0x0C4 r latin small letter r
    0x0052, // 0x0C5 R latin capital letter r
    0x0155, // 0x0C6 ŕ latin small letter r with acute
    0x0154, // 0x0C7 Ŕ latin capital letter r with acute
    0x0159, // 0x0C8 ř latin small letter r with caron
    0x0158, // 0x0C9 Ř latin capital letter r with caron
    0x0073, // 0x0CA s latin small letter s
    0x0053, // 0x0CB S latin capital letter s
    0x015B, // 0x0CC ś latin small letter s with acute
    0x015A, // 0x0CD Ś latin capital letter s with acute
    0x015D, // 0x0CE ŝ latin small letter s with circumflex
    0x015C, // 0x0CF Ŝ latin capital letter s with circumflex
    0x0161, // 0x0D0 š latin small letter s with caron
    0x0160, // 0x0D1 Š latin capital letter s with caron
    0x015F, // 0x0D2 ş latin small letter s with cedilla
    0x015E, // 0x0D3 Ş latin capital letter s with cedilla
    0x0074, // 0x0D4 t latin small letter t
    0x0054, // 0x0D5 T latin capital letter t
    0x0165, // 0x0D6 ť latin small letter t with caron
    0x0164, // 0x0D7 Ť latin capital letter t with caron
    0x0163, // 0x0D8 ţ latin small letter t with cedilla
    0x0162, // 0x0D9 Ţ latin capital letter t with cedilla
    0x0075, // 0x0DA u latin small letter u
    0x0055, // 0x0DB U latin capital letter u
    0x00FA, // 0x0DC ú latin small letter u with acute
    0x00DA, // 0x0DD Ú latin capital letter u with acute
    0x00F9, // 0x0DE ù latin small letter u with grave
    0x00D9, // 0x0DF Ù latin capital letter u with grave
    0x00FB, // 0x0E0 û latin small letter u with circumflex
    0x00DB, // 0x0E1 Û latin capital letter u with circumflex
    0x0169, // 0x0E2 ũ latin small letter u with tilde
    0x0168, // 0x0E3 Ũ latin capital letter u with tilde
    0x016B, // 0x0E4 ū latin small letter u with macron
    0x016A, // 0x0E5 Ū latin capital letter u with macron
    0x00FC, // 0x0E6 ü latin small letter u with diaeresis
    0x00DC, // 0x0E7 Ü latin capital letter u with diaeresis
    0x0171, // 0x0E8 ű latin small letter u with double acute
    0x0170, // 0x0E9 Ű latin capital letter u with double acute
    0x016F, // 0x0EA ů latin small letter u with ring above
    0x016E, // 0x0EB Ů latin capital letter u with ring above
    0x0076, // 0x0EC v latin small letter v
    0x0056, // 0x0ED V latin capital letter v
    0x0077, // 0x0EE w latin small letter w
    0x0057, // 0x0EF W latin capital letter w
    0x0078, // 0x0F0 x latin small letter x
    0x0058, // 0x0F1 X latin capital letter x
    0x0079, // 0x0F2 y latin small letter y
    0x0059, // 0x0F3 Y latin capital letter y
    0x00FD, // 0x0F4 ý latin small letter y with acute
    0x00DD, // 0x0F5 Ý latin capital letter y with acute
    0x00FF, // 0x0F6 ÿ latin small letter y with diaeresis
    0x0178, // 0x0F7 Ÿ latin capital letter y with diaeresis
    0x007A, // 0x0F8 z latin small letter z
    0x005A, // 0x0F9 Z latin capital letter z
    0x017A, // 0x0FA ź latin small letter z with acute
    0x0179, // 0x0FB Ź latin capital letter z with acute
    0x017E, // 0x0FC ž latin small letter z with caron
    0x017D, // 0x0FD Ž latin capital letter z with caron
    0x017C, // 0x0FE ż latin small letter z with dot above
    0x017B, // 0x0FF Ż latin capital letter z with dot above
    0x0000, // 0x100 none
    0x0000, // 0x101 none
    0x0000, // 0x102 none
    0x0000, // 0x103 none
    0x0000, // 0x104 none
    0x0000, // 0x105 none
    0x0000, // 0x106 none
    0x0000, // 0x107 none
    0x0000, // 0x108 none
    0x0000, // 0x109 none
    0x0000, // 0x10A none
    0x0000, // 0x10B none
    0x0000, // 0x10C none
    0x0000, // 0x10D none
    0x0000, // 0x10E none
    0x0000, // 0x10F none
    0x0000, // 0x110 none
    0x0000, // 0x111 none
    0x0000, // 0x112 none
    0x0000, // 0x113 none
    0x0000, // 0x114 none
    0x0000, // 0x115 none
    0x0000, // 0x116 none
    0x0000, // 0x117 none
    0x0000, // 0x118 none
    0x0000, // 0x119 none
    0x0000, // 0x11A none
    0x0000, // 0x11B none
    0x0000, // 0x11C none
    0x0000, // 0x11D none
    0x0000, // 0x11E none
    0x0000, // 0x11F none
    0x00B1, // 0x120 ± plus-minus sign
    0x00F7, // 0x121 ÷ division sign
    0x221A, // 0x122 √ square root
    0x2264, // 0x123 ≤ less-than or equal to
    0x2265, // 0x124 ≥ greater-than or equal to
    0x2248, // 0x125 ≈ almost equal to
    0x00AB, // 0x126 « left-pointing double angle quotation mark
    0x00BB, // 0x127 » right-pointing double angle quotation mark
    0xF1BA, // 0x128 private-use placeholder
    0xF1AC, // 0x129 private-use placeholder
    0xF1AE, // 0x12A private-use placeholder
    0xF1AD, // 0x12B private-use placeholder
    0xF1AF, // 0x12C private-use placeholder
    0xF1CC, // 0x12D private-use placeholder
    0xF1C9, // 0x12E private-use placeholder
    0xF1C7, // 0x12F private-use placeholder
    0xF1C8, // 0x130 private-use placeholder
    0x007E, // 0x131 ~ tilde
    0x0040, // 0x132 @ commercial at
    0x0023, // 0x133 # number sign
    0x005E, // 0x134 ^ circumflex accent
    0x007C, // 0x135 | vertical line
    0x00A6, // 0x136 ¦ broken bar
    0x005F, // 0x137 _ low line
    0x005C, // 0x138 backslash reverse solidus
    0x00AA, // 0x139 ª feminine ordinal indicator
    0x00BA, // 0x13A º masculine ordinal indicator
    0xF124, // 0x13B private-use placeholder
    0xF122, // 0x13C private-use placeholder
    0x221E, // 0x13D ∞ infinity
    0x0000, // 0x13E none
    0x2588, // 0x13F █ full block
    0x0024, // 0x140 $ dollar sign
    0x00A2, // 0x141 ¢ cent sign
    0x00A3, // 0x142 £ pound sign
    0x00A5, // 0x143 ¥ yen sign
    0x20A7, // 0x144 ₧ peseta sign
    0x0192, // 0x145 ƒ latin small letter f with hook
    0x0000, // 0x146 none
    0x0000, // 0x147 none
    0x0000, // 0x148 none
    0x0000, // 0x149 none
    0x0000, // 0x14A none
    0x0000, // 0x14B none
    0x0000, // 0x14C none
    0x0000, // 0x14D none
    0x0000, // 0x14E none
    0x0000, // 0x14F none
    0x00E6, // 0x150 æ latin small letter ae
    0x00C6, // 0x151 Æ latin capital letter ae
    0x0153, // 0x152 œ latin small ligature oe
    0x0152, // 0x153 Œ latin capital ligature oe
    0x00F8, // 0x154 ø latin small letter o with stroke
    0x00D8, // 0x155 Ø latin capital letter o with stroke
    0x0000, // 0x156 none
    0x0000, // 0x157 none
    0x0000, // 0x158 none
    0x0000, // 0x159 none
    0x0000, // 0x15A none
    0x0000, // 0x15B none
    0x0000, // 0x15C none
    0x0000, // 0x15D none
    0x0000, // 0x15E none
    0x0000, // 0x15F none
    0x0430, // 0x160 а cyrillic small letter a
    0x0410, // 0x161 А cyrillic capital letter a
    0x0431, // 0x162 б cyrillic small letter be
    0x0411, // 0x163 Б cyrillic capital letter be
    0x0432, // 0x164 в cyrillic small letter ve
    0x0412, // 0x165 В cyrillic capital letter ve
    0x0433, // 0x166 г cyrillic small letter ghe
    0x0413, // 0x167 Г cyrillic capital letter ghe
    0x0434, // 0x168 д cyrillic small letter de
    0x0414, // 0x169 Д cyrillic capital letter de
    0x0435, // 0x16A е cyrillic small letter ie
    0x0415, // 0x16B Е cyrillic capital letter ie
    0x0451, // 0x16C ё cyrillic small letter io
    0x0401, // 0x16D Ё cyrillic capital letter io
    0x0436, // 0x16E ж cyrillic small letter zhe
    0x0416, // 0x16F Ж cyrillic capital letter zhe
    0x0437, // 0x170 з cyrillic small letter ze
    0x0417, // 0x171 З cyrillic capital letter ze
    0x0438, // 0x172 и cyrillic small letter i
    0x0418, // 0x173 И cyrillic capital letter i
    0x0439, // 0x174 й cyrillic small letter short i
    0x0419, // 0x175 Й cyrillic capital letter short i
    0x043A, // 0x176 к cyrillic small letter ka
    0x041A, // 0x177 К cyrillic capital letter ka
    0x043B, // 0x178 л cyrillic small letter el
    0x041B, // 0x179 Л cyrillic capital letter el
    0x043C, // 0x17A м cyrillic small letter em
    0x041C, // 0x17B М cyrillic capital letter em
    0x043D, // 0x17C н cyrillic small letter en
    0x041D, // 0x17D Н cyrillic capital letter en
    0x043E, // 0x17E о cyrillic small letter o
    0x041E, // 0x17F О cyrillic capital letter o
    0x043F, // 0x180 п cyrillic small letter pe
    0x041F, // 0x181 П cyrillic capital letter pe
    0x0440, // 0x182 р cyrillic small letter er
    0x0420, // 0x183 Р cyrillic capital letter er
    0x0441, // 0x184 с cyrillic small letter es
    0x0421, // 0x185 С cyrillic capital letter es
    0x0442, // 0x186 т cyrillic small letter te
    0x0422, // 0x187 Т cyrillic capital letter te
    0x0443, // 0x188 у cyrillic small letter u
    0x0423, // 0x189 У cyrillic capital letter u
    0x0444, // 0x18A ф cyrillic small letter ef
    0x0424, // 0x18B Ф cyrillic capital letter ef
    0x0445, // 0x18C х cyrillic small letter ha
    0x0425, // 0x18D Х cyrillic capital letter ha
    0x0446, // 0x18E ц cyrillic small letter tse
    0x0426, // 0x18F Ц cyrillic capital letter tse
    0x0447, // 0x190 ч cyrillic small letter che
    0x0427, // 0x191 Ч cyrillic capital letter che
    0x0448, // 0x192 ш cyrillic small letter sha
    0x0428, // 0x193 Ш cyrillic capital letter sha
    0x0449, // 0x194 щ cyrillic small letter shcha
    0x0429, // 0x195 Щ cyrillic capital letter shcha
    0x044A, // 0x196 ъ cyrillic small letter hard sign
    0x042A, // 0x197 Ъ cyrillic capital letter hard sign
    0x044B, // 0x198 ы cyrillic small letter yeru
    0x042B, // 0x199 Ы cyrillic capital letter yeru
    0x044C, // 0x19A ь cyrillic small letter soft sign
    0x042C, // 0x19B Ь cyrillic capital letter soft sign
    0x044D, // 0x19C э cyrillic small letter e
    0x042D, // 0x19D Э cyrillic capital letter e
    0x044E, // 0x19E ю cyrillic small letter yu
    0x042E, // 0x19F Ю cyrillic capital letter yu
    0x044F, // 0x1A0 я cyrillic small letter ya
    0x042F, // 0x1A1 Я cyrillic capital letter ya
    0x0000, // 0x1A2 none
    0x0000, // 0x1A3 none
    0x0000, // 0x1A4 none
    0x0000, // 0x1A5 none
    0x0000, // 0x1A6 none
    0x0000, // 0x1A7 none
    0x0000, // 0x1A8 none
    0x0000, // 0x1A9 none
    0x0000, // 0x1AA none
    0x0000, // 0x1AB none
    0x0000, // 0x1AC none
    0x0000, // 0x1AD none
    0x0000, // 0x1AE none
    0x0000, // 0x1AF none
    0x03B1, // 0x1B0 α greek small letter alpha
    0x0391, // 0x1B1 Α greek capital letter alpha
    0x03B2, // 0x1B2 β greek small letter beta
    0x0392, // 0x1B3 Β greek capital letter beta
    0x03B3, // 0x1B4 γ greek small letter gamma
    0x0393, // 0x1B5 Γ greek capital letter gamma
    0x03B4, // 0x1B6 δ greek small letter delta
    0x0394, // 0x1B7 Δ greek capital letter delta
    0x03B5, // 0x1B8 ε greek small letter epsilon
    0x0395, // 0x1B9 Ε greek capital letter epsilon
    0x03B6, // 0x1BA ζ greek small letter zeta
    0x0396, // 0x1BB Ζ greek capital letter zeta
    0x03B7, // 0x1BC η greek small letter eta
    0x0397, // 0x1BD Η greek capital letter eta
    0x03B8, // 0x1BE θ greek small letter theta
    0x0398, // 0x1BF Θ greek capital letter theta
    0x03B9, // 0x1C0 ι greek small letter iota
    0x0399, // 0x1C1 Ι greek capital letter iota
    0x03BA, // 0x1C2 κ greek small letter kappa
    0x039A, // 0x1C3 Κ greek capital letter kappa
    0x03BB, // 0x1C4 λ greek small letter lamda
    0x039B, // 0x1C5 Λ greek capital letter lamda
    0x03BC, // 0x1C6 μ greek small letter mu
    0x039C, // 0x1C7 Μ greek capital letter mu
    0x03BD, // 0x1C8 ν greek small letter nu
    0x039D, // 0x1C9 Ν greek capital letter nu
    0x03BE, // 0x1CA ξ greek small letter xi
    0x039E, // 0x1CB Ξ greek capital letter xi
    0x03BF, // 0x1CC ο greek small letter omicron
    0x039F, // 0x1CD Ο greek capital letter omicron
    0x03C0, // 0x1CE π greek small letter pi
    0x03A0, // 0x1CF Π greek capital letter pi
    0x03C1, // 0x1D0 ρ greek small letter rho
    0x03A1, // 0x1D1 Ρ greek capital letter rho
    0x03C3, // 0x1D2 σ greek small letter sigma
    0x03A3, // 0x1D3 Σ greek capital letter sigma
    0x03C4, // 0x1D4 τ greek small letter tau
    0x03A4, // 0x1D5 Τ greek capital letter tau
    0x03C5, // 0x1D6 υ greek small letter upsilon
    0x03A5, // 0x1D7 Υ greek capital letter upsilon
    0x03C6, // 0x1D8 φ greek small letter phi
    0x03A6, // 0x1D9 Φ greek capital letter phi
    0x03C7, // 0x1DA χ greek small letter chi
    0x03A7, // 0x1DB Χ greek capital letter chi
    0x03C8, // 0x1DC ψ greek small letter psi
    0x03A8, // 0x1DD Ψ greek capital letter psi
    0x03C9, // 0x1DE ω greek small letter omega
    0x03A9, // 0x1DF Ω greek capital letter omega
    0x05D0, // 0x1E0 א hebrew letter alef
    0x05D1, // 0x1E1 ב hebrew letter bet
    0x05D2, // 0x1E2 ג hebrew letter gimel
    0x05D3, // 0x1E3 ד hebrew letter dalet
    0x05D4, // 0x1E4 ה hebrew letter he
    0x05D5, // 0x1E5 ו hebrew letter vav
    0x05D6, // 0x1E6 ז hebrew letter zayin
    0x05D7, // 0x1E7 ח hebrew letter het
    0x05D8, // 0x1E8 ט hebrew letter tet
    0x05D9, // 0x1E9 י hebrew letter yod
    0x05DA, // 0x1EA ך hebrew letter final kaf
    0x05DB, // 0x1EB כ hebrew letter kaf
    0x05DC, // 0x1EC ל hebrew letter lamed
    0x05DD, // 0x1ED ם hebrew letter final mem
    0x05DE, // 0x1EE מ hebrew letter mem
    0x05DF, // 0x1EF ן hebrew letter final nun
    0x05E0, // 0x1F0 נ hebrew letter nun
    0x05E1, // 0x1F1 ס hebrew letter samekh
    0x05E2, // 0x1F2 ע hebrew letter ayin
    0x05E3, // 0x1F3 ף hebrew letter final pe
    0x05E4, // 0x1F4 פ hebrew letter pe
    0x05E5, // 0x1F5 ץ hebrew letter final tsadi
    0x05E6, // 0x1F6 צ hebrew letter tsadi
    0x05E7, // 0x1F7 ק hebrew letter qof
    0x05E8, // 0x1F8 ר hebrew letter resh
    0x05E9, // 0x1F9 ש hebrew letter shin
    0x05EA, // 0x1FA ת hebrew letter tav
    0x0000, // 0x1FB none
    0x0000, // 0x1FC none
    0x0000, // 0x1FD none
    0x0000, // 0x1FE none
    0x0000, // 0x1FF none
};

// Program text: bytes 0x97..0xFF.  ISO-8859-2 except 0x97 (em dash) and
// 0xA0 (middle dot); 0x98..0x9F stay the C1 controls.
constexpr uint16_t ProgramTextTable[PROGRAM_TEXT_ENTRIES] = {
    0x2014, // 0x97 em dash
    0x0098, // 0x98 control
    0x0099, // 0x99 control
    0x009A, // 0x9A control
    0x009B, // 0x9B control
    0x009C, // 0x9C control
    0x009D, // 0x9D control
    0x009E, // 0x9E control
    0x009F, // 0x9F control
    0x00B7, // 0xA0 middle dot
    0x0104, // 0xA1 latin capital letter a with ogonek
    0x02D8, // 0xA2 breve
    0x0141, // 0xA3 latin capital letter l with stroke
    0x00A4, // 0xA4 currency sign
    0x013D, // 0xA5 latin capital letter l with caron
    0x015A, // 0xA6 latin capital letter s with acute
    0x00A7, // 0xA7 section sign
    0x00A8, // 0xA8 diaeresis
    0x0160, // 0xA9 latin capital letter s with caron
    0x015E, // 0xAA latin capital letter s with cedilla
    0x0164, // 0xAB latin capital letter t with caron
    0x0179, // 0xAC latin capital letter z with acute
    0x00AD, // 0xAD soft hyphen
    0x017D, // 0xAE latin capital letter z with caron
    0x017B, // 0xAF latin capital letter z with dot above
    0x00B0, // 0xB0 degree sign
    0x0105, // 0xB1 latin small letter a with ogonek
    0x02DB, // 0xB2 ogonek
    0x0142, // 0xB3 latin small letter l with stroke
    0x00B4, // 0xB4 acute accent
    0x013E, // 0xB5 latin small letter l with caron
    0x015B, // 0xB6 latin small letter s with acute
    0x02C7, // 0xB7 caron
    0x00B8, // 0xB8 cedilla
    0x0161, // 0xB9 latin small letter s with caron
    0x015F, // 0xBA latin small letter s with cedilla
    0x0165, // 0xBB latin small letter t with caron
    0x017A, // 0xBC latin small letter z with acute
    0x02DD, // 0xBD double acute accent
    0x017E, // 0xBE latin small letter z with caron
    0x017C, // 0xBF latin small letter z with dot above
    0x0154, // 0xC0 latin capital letter r with acute
    0x00C1, // 0xC1 latin capital letter a with acute
    0x00C2, // 0xC2 latin capital letter a with circumflex
    0x0102, // 0xC3 latin capital letter a with breve
    0x00C4, // 0xC4 latin capital letter a with diaeresis
    0x0139, // 0xC5 latin capital letter l with acute
    0x0106, // 0xC6 latin capital letter c with acute
    0x00C7, // 0xC7 latin capital letter c with cedilla
    0x010C, // 0xC8 latin capital letter c with caron
    0x00C9, // 0xC9 latin capital letter e with acute
    0x0118, // 0xCA latin capital letter e with ogonek
    0x00CB, // 0xCB latin capital letter e with diaeresis
    0x011A, // 0xCC latin capital letter e with caron
    0x00CD, // 0xCD latin capital letter i with acute
    0x00CE, // 0xCE latin capital letter i with circumflex
    0x010E, // 0xCF latin capital letter d with caron
    0x0110, // 0xD0 latin capital letter d with stroke
    0x0143, // 0xD1 latin capital letter n with acute
    0x0147, // 0xD2 latin capital letter n with caron
    0x00D3, // 0xD3 latin capital letter o with acute
    0x00D4, // 0xD4 latin capital letter o with circumflex
    0x0150, // 0xD5 latin capital letter o with double acute
    0x00D6, // 0xD6 latin capital letter o with diaeresis
    0x00D7, // 0xD7 multiplication sign
    0x0158, // 0xD8 latin capital letter r with caron
    0x016E, // 0xD9 latin capital letter u with ring above
    0x00DA, // 0xDA latin capital letter u with acute
    0x0170, // 0xDB latin capital letter u with double acute
    0x00DC, // 0xDC latin capital letter u with diaeresis
    0x00DD, // 0xDD latin capital letter y with acute
    0x0162, // 0xDE latin capital letter t with cedilla
    0x00DF, // 0xDF latin small letter sharp s
    0x0155, // 0xE0 latin small letter r with acute
    0x00E1, // 0xE1 latin small letter a with acute
    0x00E2, // 0xE2 latin small letter a with circumflex
    0x0103, // 0xE3 latin small letter a with breve
    0x00E4, // 0xE4 latin small letter a with diaeresis
    0x013A, // 0xE5 latin small letter l with acute
    0x0107, // 0xE6 latin small letter c with acute
    0x00E7, // 0xE7 latin small letter c with cedilla
    0x010D, // 0xE8 latin small letter c with caron
    0x00E9, // 0xE9 latin small letter e with acute
    0x0119, // 0xEA latin small letter e with ogonek
    0x00EB, // 0xEB latin small letter e with diaeresis
    0x011B, // 0xEC latin small letter e with caron
    0x00ED, // 0xED latin small letter i with acute
    0x00EE, // 0xEE latin small letter i with circumflex
    0x010F, // 0xEF latin small letter d with caron
    0x0111, // 0xF0 latin small letter d with stroke
    0x0144, // 0xF1 latin small letter n with acute
    0x0148, // 0xF2 latin small letter n with caron
    0x00F3, // 0xF3 latin small letter o with acute
    0x00F4, // 0xF4 latin small letter o with circumflex
    0x0151, // 0xF5 latin small letter o with double acute
    0x00F6, // 0xF6 latin small letter o with diaeresis
    0x00F7, // 0xF7 division sign
    0x0159, // 0xF8 latin small letter r with caron
    0x016F, // 0xF9 latin small letter u with ring above
    0x00FA, // 0xFA latin small letter u with acute
    0x0171, // 0xFB latin small letter u with double acute
    0x00FC, // 0xFC latin small letter u with diaeresis
    0x00FD, // 0xFD latin small letter y with acute
    0x0163, // 0xFE latin small letter t with cedilla
    0x02D9, // 0xFF dot above
};

// CWI pairs of the Unicode conversions, in search order.
constexpr CwiPair CwiTable[CWI_PAIRS] = {
    {0x93, 0x0151}, // ő
    {0xA7, 0x0150}, // Ő
    {0xA3, 0x00FA}, // ú
    {0x97, 0x00DA}, // Ú
    {0x96, 0x0171}, // ű
    {0x98, 0x0170}, // Ű
    {0xA2, 0x00F3}, // ó
    {0x95, 0x00D3}, // Ó
    {0x81, 0x00FC}, // ü
    {0x9A, 0x00DC}, // Ü
    {0x94, 0x00F6}, // ö
    {0x99, 0x00D6}, // Ö
    {0xA1, 0x00ED}, // í
    {0x8D, 0x00CD}, // Í
    {0xA0, 0x00E1}, // á
    {0x8F, 0x00C1}, // Á
    {0x82, 0x00E9}, // é
    {0x90, 0x00C9}, // É
    {0xAB, 0x2015}, // horizontal bar
    {0xFE, 0x00A0}, // no-break space
};

// Latin-2 record text: bytes that are read (and preferably written) through
// this list before the plain byte table.  Spacing diacritics fold onto
// punctuation, Ľ ľ onto Ļ ļ; 0x0E marks the division sign, written as code
// 0x121.
constexpr Latin2Pair Latin2PairTable[LATIN2_PAIRS] = {
    {0x12, 0x012}, // control -> code 0x12
    {0x13, 0x013}, // control -> code 0x13
    {0x14, 0x014}, // control -> code 0x14
    {0x15, 0x015}, // control -> code 0x15
    {0xA0, 0x021}, // no-break space -> ·
    {0xA1, 0x065}, // Ą latin capital letter a with ogonek -> Ą
    {0xA2, 0x04B}, // ˘ breve -> °
    {0xA3, 0x0A5}, // Ł latin capital letter l with stroke -> Ł
    {0xA4, 0x03C}, // ¤ currency sign -> *
    {0xA5, 0x0A3}, // Ľ latin capital letter l with caron -> Ļ
    {0xA6, 0x0CD}, // Ś latin capital letter s with acute -> Ś
    {0xA7, 0x049}, // § section sign -> §
    {0xA8, 0x02C}, // ¨ diaeresis -> "
    {0xA9, 0x0D1}, // Š latin capital letter s with caron -> Š
    {0xAA, 0x0D3}, // Ş latin capital letter s with cedilla -> Ş
    {0xAB, 0x0D7}, // Ť latin capital letter t with caron -> Ť
    {0xAC, 0x0FB}, // Ź latin capital letter z with acute -> Ź
    {0xAD, 0x02E}, // ­ soft hyphen -> –
    {0xAE, 0x0FD}, // Ž latin capital letter z with caron -> Ž
    {0xAF, 0x0FF}, // Ż latin capital letter z with dot above -> Ż
    {0xB0, 0x04B}, // ° degree sign -> °
    {0xB1, 0x064}, // ą latin small letter a with ogonek -> ą
    {0xB2, 0x023}, // ˛ ogonek -> ,
    {0xB3, 0x0A4}, // ł latin small letter l with stroke -> ł
    {0xB4, 0x02B}, // ´ acute accent -> '
    {0xB5, 0x0A2}, // ľ latin small letter l with caron -> ļ
    {0xB6, 0x0CC}, // ś latin small letter s with acute -> ś
    {0xB7, 0x02B}, // ˇ caron -> '
    {0xB8, 0x023}, // ¸ cedilla -> ,
    {0xB9, 0x0D0}, // š latin small letter s with caron -> š
    {0xBA, 0x0D2}, // ş latin small letter s with cedilla -> ş
    {0xBB, 0x0D6}, // ť latin small letter t with caron -> ť
    {0xBC, 0x0FA}, // ź latin small letter z with acute -> ź
    {0xBD, 0x02C}, // ˝ double acute accent -> "
    {0xBE, 0x0FC}, // ž latin small letter z with caron -> ž
    {0xBF, 0x0FE}, // ż latin small letter z with dot above -> ż
    {0xC0, 0x0C7}, // Ŕ latin capital letter r with acute -> Ŕ
    {0xC1, 0x057}, // Á latin capital letter a with acute -> Á
    {0xC2, 0x05B}, // Â latin capital letter a with circumflex -> Â
    {0xC3, 0x05D}, // Ă latin capital letter a with breve -> Ă (the pair gave it to Å, which ISO-8859-2 lacks)
    {0xC4, 0x063}, // Ä latin capital letter a with diaeresis -> Ä
    {0xC5, 0x0A1}, // Ĺ latin capital letter l with acute -> Ĺ
    {0xC6, 0x06D}, // Ć latin capital letter c with acute -> Ć
    {0xC7, 0x071}, // Ç latin capital letter c with cedilla -> Ç
    {0xC8, 0x06F}, // Č latin capital letter c with caron -> Č
    {0xC9, 0x07B}, // É latin capital letter e with acute -> É
    {0xCA, 0x087}, // Ę latin capital letter e with ogonek -> Ę
    {0xCB, 0x085}, // Ë latin capital letter e with diaeresis -> Ë
    {0xCC, 0x081}, // Ě latin capital letter e with caron -> Ĕ
    {0xCD, 0x091}, // Í latin capital letter i with acute -> Í
    {0xCE, 0x095}, // Î latin capital letter i with circumflex -> Î
    {0xCF, 0x075}, // Ď latin capital letter d with caron -> Ď
    {0xD0, 0x077}, // Đ latin capital letter d with stroke -> Đ
    {0xD1, 0x0AB}, // Ń latin capital letter n with acute -> Ń
    {0xD2, 0x0AD}, // Ň latin capital letter n with caron -> Ň
    {0xD3, 0x0B3}, // Ó latin capital letter o with acute -> Ó
    {0xD4, 0x0B7}, // Ô latin capital letter o with circumflex -> Ô
    {0xD5, 0x0BD}, // Ő latin capital letter o with double acute -> Ő
    {0xD6, 0x0BB}, // Ö latin capital letter o with diaeresis -> Ö
    {0xD7, 0x03D}, // × multiplication sign -> ×
    {0xD8, 0x0C9}, // Ř latin capital letter r with caron -> Ř
    {0xD9, 0x0EB}, // Ů latin capital letter u with ring above -> Ů
    {0xDA, 0x0DD}, // Ú latin capital letter u with acute -> Ú
    {0xDB, 0x0E9}, // Ű latin capital letter u with double acute -> Ű
    {0xDC, 0x0E7}, // Ü latin capital letter u with diaeresis -> Ü
    {0xDD, 0x0F5}, // Ý latin capital letter y with acute -> Ý
    {0xDE, 0x0D9}, // Ţ latin capital letter t with cedilla -> Ţ
    {0xDF, 0x04C}, // ß latin small letter sharp s -> ß
    {0xE0, 0x0C6}, // ŕ latin small letter r with acute -> ŕ
    {0xE1, 0x056}, // á latin small letter a with acute -> á
    {0xE2, 0x05A}, // â latin small letter a with circumflex -> â
    {0xE3, 0x05C}, // ă latin small letter a with breve -> ă (the pair gave it to å, which ISO-8859-2 lacks)
    {0xE4, 0x062}, // ä latin small letter a with diaeresis -> ä
    {0xE5, 0x0A0}, // ĺ latin small letter l with acute -> ĺ
    {0xE6, 0x06C}, // ć latin small letter c with acute -> ć
    {0xE7, 0x070}, // ç latin small letter c with cedilla -> ç
    {0xE8, 0x06E}, // č latin small letter c with caron -> č
    {0xE9, 0x07A}, // é latin small letter e with acute -> é
    {0xEA, 0x086}, // ę latin small letter e with ogonek -> ę
    {0xEB, 0x084}, // ë latin small letter e with diaeresis -> ë
    {0xEC, 0x080}, // ě latin small letter e with caron -> ĕ
    {0xED, 0x090}, // í latin small letter i with acute -> í
    {0xEE, 0x094}, // î latin small letter i with circumflex -> î
    {0xEF, 0x074}, // ď latin small letter d with caron -> ď
    {0xF0, 0x076}, // đ latin small letter d with stroke -> đ
    {0xF1, 0x0AA}, // ń latin small letter n with acute -> ń
    {0xF2, 0x0AC}, // ň latin small letter n with caron -> ň
    {0xF3, 0x0B2}, // ó latin small letter o with acute -> ó
    {0xF4, 0x0B6}, // ô latin small letter o with circumflex -> ô
    {0xF5, 0x0BC}, // ő latin small letter o with double acute -> ő
    {0xF6, 0x0BA}, // ö latin small letter o with diaeresis -> ö
    {0xF7, 0x00E}, // ÷ division sign -> ÷ marker
    {0xF8, 0x0C8}, // ř latin small letter r with caron -> ř
    {0xF9, 0x0EA}, // ů latin small letter u with ring above -> ů
    {0xFA, 0x0DC}, // ú latin small letter u with acute -> ú
    {0xFB, 0x0E8}, // ű latin small letter u with double acute -> ű
    {0xFC, 0x0E6}, // ü latin small letter u with diaeresis -> ü
    {0xFD, 0x0F4}, // ý latin small letter y with acute -> ý
    {0xFE, 0x0D8}, // ţ latin small letter t with cedilla -> ţ
    {0xFF, 0x02A}, // ˙ dot above -> `
    {0x96, 0x02E}, // 0x96 -> –
};

// Code page 852 record text, code -> byte; the first pair of a code or of a
// byte wins.  Letters that the code page lacks sit on its box-drawing and
// sign positions.  Read back, the bytes F9 and FA give u (see below).
constexpr Cp852Pair Cp852PairTable[CP852_PAIRS] = {
    {0x012, 0x12}, // control 0x12
    {0x013, 0x13}, // control 0x13
    {0x014, 0x14}, // control 0x14
    {0x015, 0x15}, // control 0x15
    {0x071, 0x80}, // Ç
    {0x0E6, 0x81}, // ü
    {0x07A, 0x82}, // é
    {0x05A, 0x83}, // â
    {0x062, 0x84}, // ä
    {0x0EA, 0x85}, // ů
    {0x06C, 0x86}, // ć
    {0x070, 0x87}, // ç
    {0x0A4, 0x88}, // ł
    {0x084, 0x89}, // ë
    {0x0BD, 0x8A}, // Ő
    {0x0BC, 0x8B}, // ő
    {0x094, 0x8C}, // î
    {0x0FB, 0x8D}, // Ź
    {0x063, 0x8E}, // Ä
    {0x06D, 0x8F}, // Ć
    {0x07B, 0x90}, // É
    {0x0A1, 0x91}, // Ĺ
    {0x0A0, 0x92}, // ĺ
    {0x0B6, 0x93}, // ô
    {0x0BA, 0x94}, // ö
    {0x0A3, 0x95}, // Ļ
    {0x0A2, 0x96}, // ļ
    {0x0CD, 0x97}, // Ś
    {0x0CC, 0x98}, // ś
    {0x0BB, 0x99}, // Ö
    {0x0E7, 0x9A}, // Ü
    {0x0D7, 0x9B}, // Ť
    {0x0D6, 0x9C}, // ť
    {0x0A5, 0x9D}, // Ł
    {0x03D, 0x9E}, // ×
    {0x06E, 0x9F}, // č
    {0x056, 0xA0}, // á
    {0x090, 0xA1}, // í
    {0x0B2, 0xA2}, // ó
    {0x0DC, 0xA3}, // ú
    {0x065, 0xA4}, // Ą
    {0x064, 0xA5}, // ą
    {0x0FD, 0xA6}, // Ž
    {0x0FC, 0xA7}, // ž
    {0x087, 0xA8}, // Ę
    {0x086, 0xA9}, // ę
    {0x021, 0xAA}, // ·
    {0x0FA, 0xAB}, // ź
    {0x06F, 0xAC}, // Č
    {0x0D2, 0xAD}, // ş
    {0x058, 0xAE}, // à
    {0x060, 0xAF}, // ā
    {0x061, 0xB0}, // Ā
    {0x066, 0xB1}, // å
    {0x067, 0xB2}, // Å
    {0x057, 0xB5}, // Á
    {0x05B, 0xB6}, // Â
    {0x081, 0xB7}, // Ĕ
    {0x0D3, 0xB8}, // Ş
    {0x05E, 0xB9}, // ã
    {0x06E, 0xBA}, // č
    {0x07E, 0xBC}, // ê (the pair gave BC to ę, which has A9; ê is written as BC next)
    {0x07E, 0xBC}, // ê
    {0x0FF, 0xBD}, // Ż
    {0x0FE, 0xBE}, // ż
    {0x080, 0xC1}, // ĕ
    {0x081, 0xC2}, // Ĕ
    {0x07C, 0xC5}, // è
    {0x05D, 0xC6}, // Ă
    {0x05C, 0xC7}, // ă at its code-page byte (the pair gave C7 to å, which has B1)
    {0x082, 0xC8}, // ē
    {0x094, 0xCD}, // î
    {0x092, 0xCE}, // ì
    {0x076, 0xD0}, // đ
    {0x077, 0xD1}, // Đ
    {0x075, 0xD2}, // Ď
    {0x085, 0xD3}, // Ë
    {0x074, 0xD4}, // ď at its code-page byte (the pair gave D4 to đ, which has D0)
    {0x0AD, 0xD5}, // Ň
    {0x091, 0xD6}, // Í
    {0x095, 0xD7}, // Î
    {0x080, 0xD8}, // ĕ
    {0x096, 0xDB}, // ī
    {0x098, 0xDC}, // ï
    {0x0D9, 0xDD}, // Ţ
    {0x0EB, 0xDE}, // Ů
    {0x0AE, 0xDF}, // ñ
    {0x0B3, 0xE0}, // Ó
    {0x04C, 0xE1}, // ß at its code-page byte (the pair gave E1 to ò, which now folds to o)
    {0x0B7, 0xE2}, // Ô
    {0x0AB, 0xE3}, // Ń
    {0x0AA, 0xE4}, // ń
    {0x0AC, 0xE5}, // ň
    {0x0D1, 0xE6}, // Š
    {0x0D0, 0xE7}, // š
    {0x0C7, 0xE8}, // Ŕ
    {0x0DD, 0xE9}, // Ú
    {0x0C6, 0xEA}, // ŕ
    {0x0E9, 0xEB}, // Ű
    {0x0F4, 0xEC}, // ý
    {0x0F5, 0xED}, // Ý
    {0x0D8, 0xEE}, // ţ
    {0x0B8, 0xEF}, // ō
    {0x0B9, 0xF0}, // Ō
    {0x0BE, 0xF1}, // õ
    {0x0E0, 0xF4}, // û
    {0x049, 0xF5}, // §
    {0x0DE, 0xF6}, // ù
    {0x0E4, 0xF7}, // ū
    {0x04B, 0xF8}, // ° at its code-page byte (the pair gave F8 to û, which has F4)
    {0x020, 0xF9}, // blank
    {0x020, 0xFA}, // blank
    {0x0E8, 0xFB}, // ű
    {0x0C9, 0xFC}, // Ř
    {0x0C8, 0xFD}, // ř
    {0x0E2, 0xFE}, // ũ
    {0x05C, 0xC7}, // ă
};

// ANSEL combining mark + lower-case base letter -> code; the capital base
// letter gives code + 1.  The first pair of a mark and letter wins.
constexpr AnselPair AnselPairTable[ANSEL_PAIRS] = {
    {0xE1, 'a', 0x058}, // à
    {0xE1, 'e', 0x07C}, // è
    {0xE1, 'i', 0x092}, // ì
    {0xE1, 'o', 0x0B4}, // ò
    {0xE1, 'u', 0x0DE}, // ù
    {0xE0, 'a', 0x058}, // à
    {0xE0, 'e', 0x07C}, // è
    {0xE0, 'i', 0x092}, // ì
    {0xE0, 'o', 0x0B4}, // ò
    {0xE0, 'u', 0x0DE}, // ù
    {0xE2, 'a', 0x056}, // á
    {0xE2, 'c', 0x06C}, // ć
    {0xE2, 'e', 0x07A}, // é
    {0xE2, 'i', 0x090}, // í
    {0xE2, 'l', 0x0A0}, // ĺ
    {0xE2, 'n', 0x0AA}, // ń
    {0xE2, 'o', 0x0B2}, // ó
    {0xE2, 'r', 0x0C6}, // ŕ
    {0xE2, 's', 0x0CC}, // ś
    {0xE2, 'u', 0x0DC}, // ú
    {0xE2, 'y', 0x0F4}, // ý
    {0xE2, 'z', 0x0FA}, // ź
    {0xE3, 'a', 0x05A}, // â
    {0xE3, 'e', 0x07E}, // ê
    {0xE3, 'i', 0x094}, // î
    {0xE3, 'o', 0x0B6}, // ô
    {0xE3, 's', 0x0CE}, // ŝ
    {0xE3, 'u', 0x0E0}, // û
    {0xE4, 'a', 0x05E}, // ã
    {0xE4, 'n', 0x0AE}, // ñ
    {0xE4, 'o', 0x0BE}, // õ
    {0xE4, 'u', 0x0E2}, // ũ
    {0xE5, 'a', 0x060}, // ā
    {0xE5, 'e', 0x082}, // ē
    {0xE5, 'i', 0x096}, // ī
    {0xE5, 'o', 0x0B8}, // ō
    {0xE5, 'u', 0x0E4}, // ū
    {0xE6, 'a', 0x05C}, // ă
    {0xE7, 'u', 0x0EA}, // ů
    {0xE7, 'z', 0x0FE}, // ż
    {0xE8, 'a', 0x062}, // ä
    {0xE8, 'e', 0x084}, // ë
    {0xE8, 'i', 0x098}, // ï
    {0xE8, 'o', 0x0BA}, // ö
    {0xE8, 'u', 0x0E6}, // ü
    {0xE8, 'y', 0x0F6}, // ÿ
    {0xE9, 'a', 0x05C}, // ă
    {0xE9, 'c', 0x06E}, // č
    {0xE9, 'd', 0x074}, // ď
    {0xE9, 'e', 0x080}, // ĕ
    {0xE9, 'l', 0x0A2}, // ļ
    {0xE9, 'n', 0x0AC}, // ň
    {0xE9, 'r', 0x0C8}, // ř
    {0xE9, 's', 0x0D0}, // š
    {0xE9, 't', 0x0D6}, // ť
    {0xE9, 'z', 0x0FC}, // ž
    {0xEA, 'a', 0x066}, // å
    {0xED, 'd', 0x076}, // đ
    {0xED, 'l', 0x0A4}, // ł
    {0xEE, 'o', 0x0BC}, // ő
    {0xEE, 'u', 0x0E8}, // ű
    {0xF0, 'a', 0x064}, // ą
    {0xF0, 'c', 0x070}, // ç
    {0xF0, 'e', 0x086}, // ę
    {0xF0, 's', 0x0D2}, // ş
    {0xF0, 't', 0x0D8}, // ţ
    {0xF1, 'a', 0x064}, // ą
    {0xF1, 'c', 0x070}, // ç
    {0xF1, 'e', 0x086}, // ę
    {0xF1, 's', 0x0D2}, // ş
    {0xF1, 't', 0x0D8}, // ţ
    {0xF7, 'a', 0x064}, // ą
    {0xF7, 'c', 0x070}, // ç
    {0xF7, 'e', 0x086}, // ę
    {0xF7, 's', 0x0D2}, // ş
    {0xF7, 't', 0x0D8}, // ţ
    {0xF8, 'a', 0x064}, // ą
    {0xF8, 'c', 0x070}, // ç
    {0xF8, 'e', 0x086}, // ę
    {0xF8, 's', 0x0D2}, // ş
    {0xF8, 't', 0x0D8}, // ţ
    {0xF9, 'a', 0x064}, // ą
    {0xF9, 'c', 0x070}, // ç
    {0xF9, 'e', 0x086}, // ę
    {0xF9, 's', 0x0D2}, // ş
    {0xF9, 't', 0x0D8}, // ţ
    {0xFA, 'a', 0x05E}, // ã
    {0xFA, 'n', 0x0AE}, // ñ
    {0xFA, 'o', 0x0BE}, // õ
    {0xFA, 'u', 0x0E2}, // ũ
    {0xFB, 'a', 0x05E}, // ã
    {0xFB, 'n', 0x0AE}, // ñ
    {0xFB, 'o', 0x0BE}, // õ
    {0xFB, 'u', 0x0E2}, // ũ
};

constexpr AnselSpecial AnselSpecialTable[ANSEL_SPECIALS] = {
    {0xA1, 0x0A5}, // Ł
    {0xA2, 0x155}, // Ø
    {0xA3, 0x077}, // Đ
    {0xA5, 0x151}, // Æ
    {0xA6, 0x153}, // Œ
    {0xB1, 0x0A4}, // ł
    {0xB2, 0x154}, // ø
    {0xB3, 0x076}, // đ
    {0xB5, 0x150}, // æ
    {0xB6, 0x152}, // œ
};

// UTF-8 record text: the characters read, grouped by lead byte, with the code
// each reads as (a few read as a neighbouring letter, marked ->).  The writer
// uses a code's own character when it is here, else the first entry that
// reads as the code (ĕ as ě, ļ as ľ, the middle dot as a no-break space).
constexpr Utf8Entry Utf8Table[UTF8_ENTRIES] = {
    {0x00A0, 0x021}, // C2 A0 nbsp  -> ·
    {0x00A1, 0x027}, // C2 A1 ¡
    {0x00A2, 0x141}, // C2 A2 ¢
    {0x00A3, 0x142}, // C2 A3 £
    {0x00A5, 0x143}, // C2 A5 ¥
    {0x00A6, 0x136}, // C2 A6 ¦
    {0x00A7, 0x049}, // C2 A7 §
    {0x00AB, 0x126}, // C2 AB «
    {0x00B0, 0x04B}, // C2 B0 °
    {0x00B1, 0x120}, // C2 B1 ±
    {0x00BB, 0x127}, // C2 BB »
    {0x00BF, 0x029}, // C2 BF ¿
    {0x00C0, 0x059}, // C3 80 À
    {0x00C1, 0x057}, // C3 81 Á
    {0x00C2, 0x05B}, // C3 82 Â
    {0x00C3, 0x05F}, // C3 83 Ã
    {0x00C4, 0x063}, // C3 84 Ä
    {0x00C5, 0x067}, // C3 85 Å
    {0x00C6, 0x151}, // C3 86 Æ
    {0x00C7, 0x071}, // C3 87 Ç
    {0x00C8, 0x07D}, // C3 88 È
    {0x00C9, 0x07B}, // C3 89 É
    {0x00CA, 0x07F}, // C3 8A Ê
    {0x00CB, 0x085}, // C3 8B Ë
    {0x00CC, 0x093}, // C3 8C Ì
    {0x00CD, 0x091}, // C3 8D Í
    {0x00CE, 0x095}, // C3 8E Î
    {0x00CF, 0x099}, // C3 8F Ï
    {0x00D0, 0x077}, // C3 90 Ð  -> Đ
    {0x00D1, 0x0AF}, // C3 91 Ñ
    {0x00D2, 0x0B5}, // C3 92 Ò
    {0x00D3, 0x0B3}, // C3 93 Ó
    {0x00D4, 0x0B7}, // C3 94 Ô
    {0x00D5, 0x0BF}, // C3 95 Õ
    {0x00D6, 0x0BB}, // C3 96 Ö
    {0x00D7, 0x03D}, // C3 97 ×
    {0x00D8, 0x155}, // C3 98 Ø
    {0x00D9, 0x0DF}, // C3 99 Ù
    {0x00DA, 0x0DD}, // C3 9A Ú
    {0x00DB, 0x0E1}, // C3 9B Û
    {0x00DC, 0x0E7}, // C3 9C Ü
    {0x00DD, 0x0F5}, // C3 9D Ý
    {0x00DF, 0x04C}, // C3 9F ß
    {0x00E0, 0x058}, // C3 A0 à
    {0x00E1, 0x056}, // C3 A1 á
    {0x00E2, 0x05A}, // C3 A2 â
    {0x00E3, 0x05E}, // C3 A3 ã
    {0x00E4, 0x062}, // C3 A4 ä
    {0x00E5, 0x066}, // C3 A5 å
    {0x00E6, 0x150}, // C3 A6 æ
    {0x00E7, 0x070}, // C3 A7 ç
    {0x00E8, 0x07C}, // C3 A8 è
    {0x00E9, 0x07A}, // C3 A9 é
    {0x00EA, 0x07E}, // C3 AA ê
    {0x00EB, 0x084}, // C3 AB ë
    {0x00EC, 0x092}, // C3 AC ì
    {0x00ED, 0x090}, // C3 AD í
    {0x00EE, 0x094}, // C3 AE î
    {0x00EF, 0x098}, // C3 AF ï
    {0x00F0, 0x076}, // C3 B0 ð  -> đ
    {0x00F1, 0x0AE}, // C3 B1 ñ
    {0x00F2, 0x0B4}, // C3 B2 ò
    {0x00F3, 0x0B2}, // C3 B3 ó
    {0x00F4, 0x0B6}, // C3 B4 ô
    {0x00F5, 0x0BE}, // C3 B5 õ
    {0x00F6, 0x0BA}, // C3 B6 ö
    {0x00F7, 0x121}, // C3 B7 ÷
    {0x00F8, 0x154}, // C3 B8 ø
    {0x00F9, 0x0DE}, // C3 B9 ù
    {0x00FA, 0x0DC}, // C3 BA ú
    {0x00FB, 0x0E0}, // C3 BB û
    {0x00FC, 0x0E6}, // C3 BC ü
    {0x00FD, 0x0F4}, // C3 BD ý
    {0x00FF, 0x0F6}, // C3 BF ÿ
    {0x0100, 0x061}, // C4 80 Ā
    {0x0101, 0x060}, // C4 81 ā
    {0x0102, 0x05D}, // C4 82 Ă (read and written as itself, not only as Ǎ)
    {0x0103, 0x05C}, // C4 83 ă
    {0x0104, 0x065}, // C4 84 Ą
    {0x0105, 0x064}, // C4 85 ą
    {0x0106, 0x06D}, // C4 86 Ć
    {0x0107, 0x06C}, // C4 87 ć
    {0x010C, 0x06F}, // C4 8C Č
    {0x010D, 0x06E}, // C4 8D č
    {0x010E, 0x075}, // C4 8E Ď
    {0x010F, 0x074}, // C4 8F ď
    {0x0110, 0x077}, // C4 90 Đ
    {0x0111, 0x076}, // C4 91 đ
    {0x0112, 0x083}, // C4 92 Ē
    {0x0113, 0x082}, // C4 93 ē
    {0x0118, 0x087}, // C4 98 Ę
    {0x0119, 0x086}, // C4 99 ę
    {0x011A, 0x081}, // C4 9A Ě  -> Ĕ
    {0x011B, 0x080}, // C4 9B ě  -> ĕ
    {0x012A, 0x097}, // C4 AA Ī
    {0x012B, 0x096}, // C4 AB ī
    {0x0139, 0x0A1}, // C4 B9 Ĺ
    {0x013A, 0x0A0}, // C4 BA ĺ
    {0x013D, 0x0A3}, // C4 BD Ľ  -> Ļ
    {0x013E, 0x0A2}, // C4 BE ľ  -> ļ
    {0x0141, 0x0A5}, // C5 81 Ł
    {0x0142, 0x0A4}, // C5 82 ł
    {0x0143, 0x0AB}, // C5 83 Ń
    {0x0144, 0x0AA}, // C5 84 ń
    {0x0147, 0x0AD}, // C5 87 Ň
    {0x0148, 0x0AC}, // C5 88 ň
    {0x014C, 0x0B9}, // C5 8C Ō
    {0x014D, 0x0B8}, // C5 8D ō
    {0x0150, 0x0BD}, // C5 90 Ő
    {0x0151, 0x0BC}, // C5 91 ő
    {0x0152, 0x153}, // C5 92 Œ
    {0x0153, 0x152}, // C5 93 œ
    {0x0154, 0x0C7}, // C5 94 Ŕ
    {0x0155, 0x0C6}, // C5 95 ŕ
    {0x0158, 0x0C9}, // C5 98 Ř
    {0x0159, 0x0C8}, // C5 99 ř
    {0x015A, 0x0CD}, // C5 9A Ś
    {0x015B, 0x0CC}, // C5 9B ś
    {0x015C, 0x0CF}, // C5 9C Ŝ
    {0x015D, 0x0CE}, // C5 9D ŝ
    {0x015E, 0x0D3}, // C5 9E Ş
    {0x015F, 0x0D2}, // C5 9F ş
    {0x0160, 0x0D1}, // C5 A0 Š
    {0x0161, 0x0D0}, // C5 A1 š
    {0x0162, 0x0D9}, // C5 A2 Ţ
    {0x0163, 0x0D8}, // C5 A3 ţ
    {0x0164, 0x0D7}, // C5 A4 Ť
    {0x0165, 0x0D6}, // C5 A5 ť
    {0x0168, 0x0E3}, // C5 A8 Ũ
    {0x0169, 0x0E2}, // C5 A9 ũ
    {0x016A, 0x0E5}, // C5 AA Ū
    {0x016B, 0x0E4}, // C5 AB ū
    {0x016E, 0x0EB}, // C5 AE Ů
    {0x016F, 0x0EA}, // C5 AF ů
    {0x0170, 0x0E9}, // C5 B0 Ű
    {0x0171, 0x0E8}, // C5 B1 ű
    {0x0178, 0x0F7}, // C5 B8 Ÿ
    {0x0179, 0x0FB}, // C5 B9 Ź
    {0x017A, 0x0FA}, // C5 BA ź
    {0x017B, 0x0FF}, // C5 BB Ż
    {0x017C, 0x0FE}, // C5 BC ż
    {0x017D, 0x0FD}, // C5 BD Ž
    {0x017E, 0x0FC}, // C5 BE ž
    {0x01CD, 0x05D}, // C7 8D Ǎ  -> Ă
    {0x01CE, 0x05C}, // C7 8E ǎ  -> ă
    {0x0391, 0x1B1}, // CE 91 Α
    {0x0392, 0x1B3}, // CE 92 Β
    {0x0393, 0x1B5}, // CE 93 Γ
    {0x0394, 0x1B7}, // CE 94 Δ
    {0x0395, 0x1B9}, // CE 95 Ε
    {0x0396, 0x1BB}, // CE 96 Ζ
    {0x0397, 0x1BD}, // CE 97 Η
    {0x0398, 0x1BF}, // CE 98 Θ
    {0x0399, 0x1C1}, // CE 99 Ι
    {0x039A, 0x1C3}, // CE 9A Κ
    {0x039B, 0x1C5}, // CE 9B Λ
    {0x039C, 0x1C7}, // CE 9C Μ
    {0x039D, 0x1C9}, // CE 9D Ν
    {0x039E, 0x1CB}, // CE 9E Ξ
    {0x039F, 0x1CD}, // CE 9F Ο
    {0x03A0, 0x1CF}, // CE A0 Π
    {0x03A1, 0x1D1}, // CE A1 Ρ
    {0x03A3, 0x1D3}, // CE A3 Σ
    {0x03A4, 0x1D5}, // CE A4 Τ
    {0x03A5, 0x1D7}, // CE A5 Υ
    {0x03A6, 0x1D9}, // CE A6 Φ
    {0x03A7, 0x1DB}, // CE A7 Χ
    {0x03A8, 0x1DD}, // CE A8 Ψ
    {0x03A9, 0x1DF}, // CE A9 Ω
    {0x03B1, 0x1B0}, // CE B1 α
    {0x03B2, 0x1B2}, // CE B2 β
    {0x03B3, 0x1B4}, // CE B3 γ
    {0x03B4, 0x1B6}, // CE B4 δ
    {0x03B5, 0x1B8}, // CE B5 ε
    {0x03B6, 0x1BA}, // CE B6 ζ
    {0x03B7, 0x1BC}, // CE B7 η
    {0x03B8, 0x1BE}, // CE B8 θ
    {0x03B9, 0x1C0}, // CE B9 ι
    {0x03BA, 0x1C2}, // CE BA κ
    {0x03BB, 0x1C4}, // CE BB λ
    {0x03BC, 0x1C6}, // CE BC μ
    {0x03BD, 0x1C8}, // CE BD ν
    {0x03BE, 0x1CA}, // CE BE ξ
    {0x03BF, 0x1CC}, // CE BF ο
    {0x03C0, 0x1CE}, // CF 80 π
    {0x03C1, 0x1D0}, // CF 81 ρ
    {0x03C3, 0x1D2}, // CF 83 σ
    {0x03C4, 0x1D4}, // CF 84 τ
    {0x03C5, 0x1D6}, // CF 85 υ
    {0x03C6, 0x1D8}, // CF 86 φ
    {0x03C7, 0x1DA}, // CF 87 χ
    {0x03C8, 0x1DC}, // CF 88 ψ
    {0x03C9, 0x1DE}, // CF 89 ω
    {0x0401, 0x16D}, // D0 81 Ё
    {0x0430, 0x160}, // D0 B0 а
    {0x0410, 0x161}, // D0 90 А
    {0x0431, 0x162}, // D0 B1 б
    {0x0411, 0x163}, // D0 91 Б
    {0x0432, 0x164}, // D0 B2 в
    {0x0412, 0x165}, // D0 92 В
    {0x0433, 0x166}, // D0 B3 г
    {0x0413, 0x167}, // D0 93 Г
    {0x0434, 0x168}, // D0 B4 д
    {0x0414, 0x169}, // D0 94 Д
    {0x0435, 0x16A}, // D0 B5 е
    {0x0415, 0x16B}, // D0 95 Е
    {0x0436, 0x16E}, // D0 B6 ж
    {0x0416, 0x16F}, // D0 96 Ж
    {0x0437, 0x170}, // D0 B7 з
    {0x0417, 0x171}, // D0 97 З
    {0x0438, 0x172}, // D0 B8 и
    {0x0418, 0x173}, // D0 98 И
    {0x0439, 0x174}, // D0 B9 й
    {0x0419, 0x175}, // D0 99 Й
    {0x043A, 0x176}, // D0 BA к
    {0x041A, 0x177}, // D0 9A К
    {0x043B, 0x178}, // D0 BB л
    {0x041B, 0x179}, // D0 9B Л
    {0x043C, 0x17A}, // D0 BC м
    {0x041C, 0x17B}, // D0 9C М
    {0x043D, 0x17C}, // D0 BD н
    {0x041D, 0x17D}, // D0 9D Н
    {0x043E, 0x17E}, // D0 BE о
    {0x041E, 0x17F}, // D0 9E О
    {0x043F, 0x180}, // D0 BF п
    {0x041F, 0x181}, // D0 9F П
    {0x0420, 0x183}, // D0 A0 Р
    {0x0421, 0x185}, // D0 A1 С
    {0x0422, 0x187}, // D0 A2 Т
    {0x0423, 0x189}, // D0 A3 У
    {0x0424, 0x18B}, // D0 A4 Ф
    {0x0425, 0x18D}, // D0 A5 Х
    {0x0426, 0x18F}, // D0 A6 Ц
    {0x0427, 0x191}, // D0 A7 Ч
    {0x0428, 0x193}, // D0 A8 Ш
    {0x0429, 0x195}, // D0 A9 Щ
    {0x042A, 0x197}, // D0 AA Ъ
    {0x042B, 0x199}, // D0 AB Ы
    {0x042C, 0x19B}, // D0 AC Ь
    {0x042D, 0x19D}, // D0 AD Э
    {0x042E, 0x19F}, // D0 AE Ю
    {0x042F, 0x1A1}, // D0 AF Я
    {0x0440, 0x182}, // D1 80 р
    {0x0441, 0x184}, // D1 81 с
    {0x0442, 0x186}, // D1 82 т
    {0x0443, 0x188}, // D1 83 у
    {0x0444, 0x18A}, // D1 84 ф
    {0x0445, 0x18C}, // D1 85 х
    {0x0446, 0x18E}, // D1 86 ц
    {0x0447, 0x190}, // D1 87 ч
    {0x0448, 0x192}, // D1 88 ш
    {0x0449, 0x194}, // D1 89 щ
    {0x044A, 0x196}, // D1 8A ъ
    {0x044B, 0x198}, // D1 8B ы
    {0x044C, 0x19A}, // D1 8C ь
    {0x044D, 0x19C}, // D1 8D э
    {0x044E, 0x19E}, // D1 8E ю
    {0x044F, 0x1A0}, // D1 8F я
    {0x0451, 0x16C}, // D1 91 ё
    {0x2013, 0x02E}, // E2 80 93 –
    {0x2014, 0x02F}, // E2 80 94 —
    {0x201D, 0x02C}, // E2 80 9D ”  -> "
    {0x201E, 0x02D}, // E2 80 9E „
    {0x20AC, 0x04D}, // E2 82 AC €
};

// ---------------------------------------------------------------------------
// Rules of the plain Latin-2 tables: where they differ from the character's
// own ISO-8859-2 byte.

struct ByteCode {
    unsigned char byte;
    uint16_t code;
};

// Byte -> code, where the program-text character does not give the code.
constexpr ByteCode kLatin2ByteRules[] = {
    {0x04, 0x004}, {0x05, 0x005}, {0x09, 0x009}, // page break, line break, tab
    {0x0A, 0x01F},                               // line feed of stored text
    {0x18, 0x12B}, {0x19, 0x12C}, {0x1A, 0x12A}, {0x1B, 0x129}, // DOS arrow glyphs
    {0xA5, 0x0A1}, // Ľ -> Ĺ
    {0xB5, 0x0A0}, // ľ -> ĺ
    {0xAD, 0x02F}, // soft hyphen -> em dash
    {0xCC, 0x081}, // Ě -> the alphabet's Ĕ, which stands for it
    {0xEC, 0x080}, // ě -> ĕ
};

// Code -> byte, where the character's own ISO-8859-2 byte is not used.
constexpr ByteCode kLatin2CodeRules[] = {
    {0x04, 0x004}, {0x05, 0x005}, {0x09, 0x009}, {';', 0x00E}, {0x0A, 0x01F},
    {0xA0, 0x021},  // middle dot
    {'"', 0x02D},   // „
    {0xAD, 0x02E},  // en dash
    {0x97, 0x02F},  // em dash
    // letters ISO-8859-2 lacks take their base letter
    {'a', 0x058}, {'A', 0x059}, {'a', 0x05E}, {'A', 0x05F}, // à À ã Ã
    {'a', 0x060}, {'A', 0x061}, {'a', 0x066}, {'A', 0x067}, // ā Ā å Å
    {'e', 0x07C}, {'E', 0x07D}, {'e', 0x07E}, {'E', 0x07F}, // è È ê Ê
    {'e', 0x082}, {'E', 0x083},                             // ē Ē
    {'i', 0x092}, {'I', 0x093}, {'i', 0x096}, {'I', 0x097}, // ì Ì ī Ī
    {'i', 0x098}, {'I', 0x099},                             // ï Ï
    {'l', 0x0A2}, {'L', 0x0A3},                             // ļ Ļ
    {'n', 0x0AE}, {'N', 0x0AF},                             // ñ Ñ
    {'o', 0x0B4}, {'O', 0x0B5}, {'o', 0x0B8}, {'O', 0x0B9}, // ò Ò ō Ō
    {'o', 0x0BE}, {'O', 0x0BF},                             // õ Õ
    {'s', 0x0CE}, {'S', 0x0CF},                             // ŝ Ŝ
    {'u', 0x0DE}, {'U', 0x0DF}, {'u', 0x0E0}, {'U', 0x0E1}, // ù Ù û Û
    {'u', 0x0E2}, {'U', 0x0E3}, {'u', 0x0E4}, {'U', 0x0E5}, // ũ Ũ ū Ū
    {'y', 0x0F6}, {'Y', 0x0F7},                             // ÿ Ÿ
    {'t', 0x0D8}, {'T', 0x0D9},                             // ţ Ţ (plain table only)
    {0xEC, 0x080}, {0xCC, 0x081},                           // ĕ Ĕ as ě Ě
    {'<', 0x126}, {'>', 0x127}, {'|', 0x136},               // « » ¦
};

// Code -> CWI byte beyond the ASCII characters.
constexpr ByteCode kCwiCodeRules[] = {
    {0xB3, 0x135}, // |
    {0x04, 0x004}, {0x05, 0x005}, {';', 0x00E}, {0x0A, 0x01F},
    {0xFE, 0x021}, // ·
    {'?', 0x029},  // ¿
    {'"', 0x02D},  // „
    {0xC4, 0x02E}, {0xC4, 0x02F}, // – —
    {0x15, 0x049}, // §
    {0xE1, 0x04C}, // ß
    {0xA0, 0x056}, {0x8F, 0x057}, {0x85, 0x058}, {0x83, 0x05A}, // á Á à â
    {0x84, 0x062}, {0x8E, 0x063}, {0x86, 0x066},               // ä Ä å
    {0x82, 0x07A}, {0x90, 0x07B}, {0x8A, 0x07C}, {0x88, 0x07E}, // é É è ê
    {0x89, 0x084},                                             // ë
    {0xA1, 0x090}, {0x8D, 0x091}, {0x8C, 0x094}, {0x8B, 0x098}, // í Í î ï
    {0xA2, 0x0B2}, {0x95, 0x0B3}, {0x94, 0x0BA}, {0x99, 0x0BB}, // ó Ó ö Ö
    {0x93, 0x0BC}, {0xA7, 0x0BD},                              // ő Ő
    {0xA3, 0x0DC}, {0x97, 0x0DD}, {0x81, 0x0E6}, {0x9A, 0x0E7}, // ú Ú ü Ü
    {0x96, 0x0E8}, {0x98, 0x0E9},                              // ű Ű
    {0xF1, 0x120}, {0xF6, 0x121}, {0xFB, 0x122}, {0xF3, 0x123}, // ± ÷ √ ≤
    {0xF2, 0x124}, {0xF7, 0x125}, {0xAE, 0x126}, {0xAF, 0x127}, // ≥ ≈ « »
    {0xF0, 0x128}, // placeholder of the DOS code pages' 0xF0
    {'|', 0x136},  // ¦
    {0xEC, 0x13D}, // ∞
    {0xDB, 0x13F}, // █
};

// The punctuation codes that the Latin-2 record writer takes from the plain
// code table although the pair table folds spacing diacritics onto them.
constexpr uint16_t kLatin2WriterPlainPunct[] = {0x23, 0x2B, 0x2C, 0x2A, 0x3C, 0x4B};

// ---------------------------------------------------------------------------
// Compile-time derivation.

namespace {

constexpr uint32_t ProgramTextChar(unsigned b)
{
    return b < PROGRAM_TEXT_FIRST ? b : ProgramTextTable[b - PROGRAM_TEXT_FIRST];
}

constexpr int ReverseByScan(uint32_t ch)
{
    if (ch == 0)
        return 0;
    for (int c = 0; c < SORTCODE_COUNT; ++c)
        if (MasterAlphabet[c] == ch)
            return c;
    return 0;
}

constexpr zx_detail::ReverseLookup BuildReverse()
{
    zx_detail::ReverseLookup r{};
    uint16_t count[4096] = {};
    for (int c = 0; c < SORTCODE_COUNT; ++c)
        if (MasterAlphabet[c])
            ++count[(MasterAlphabet[c] >> 4) & 0xFFF];
    r.start[0] = 0;
    for (int b = 0; b < 4096; ++b)
        r.start[b + 1] = static_cast<uint16_t>(r.start[b] + count[b]);
    uint16_t fill[4096] = {};
    for (int c = 0; c < SORTCODE_COUNT; ++c) {
        uint16_t ch = MasterAlphabet[c];
        if (!ch)
            continue;
        int b = (ch >> 4) & 0xFFF;
        zx_detail::ReverseEntry &e = r.entries[r.start[b] + fill[b]++];
        e.ch = ch;
        e.code = static_cast<uint16_t>(c);
    }
    return r;
}

// The character's own ISO-8859-2 byte: printable ASCII and the upper half.
constexpr unsigned char OwnIso88592Byte(uint32_t ch)
{
    if (ch >= 0x20 && ch < 0x7F)
        return static_cast<unsigned char>(ch);
    for (unsigned b = 0xA1; b < 0x100; ++b)
        if (ProgramTextChar(b) == ch)
            return static_cast<unsigned char>(b);
    return 0;
}

constexpr bool IsWriterPlainPunct(int c)
{
    for (uint16_t p : kLatin2WriterPlainPunct)
        if (p == c)
            return true;
    return false;
}

constexpr int Utf8Len(uint32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : 3; }

constexpr void PutUtf8(unsigned char *out, uint32_t ch)
{
    int n = Utf8Len(ch);
    out[0] = static_cast<unsigned char>(n);
    if (n == 1) {
        out[1] = static_cast<unsigned char>(ch);
    } else if (n == 2) {
        out[1] = static_cast<unsigned char>(0xC0 | (ch >> 6));
        out[2] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
    } else {
        out[1] = static_cast<unsigned char>(0xE0 | (ch >> 12));
        out[2] = static_cast<unsigned char>(0x80 | ((ch >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
    }
}

constexpr int Utf8GroupOfLead(unsigned lead)
{
    constexpr unsigned char leads[9] = {0xC2, 0xC3, 0xC4, 0xC5, 0xC7, 0xCE, 0xCF, 0xD0, 0xD1};
    for (int g = 0; g < 9; ++g)
        if (leads[g] == lead)
            return g;
    return -1;
}

constexpr zx_detail::MarcLookup BuildMarc()
{
    zx_detail::MarcLookup m{};
    using zx_detail::kNoCode;

    // Plain Latin-2 byte table: the program-text character's code.
    for (unsigned b = 0; b < 256; ++b)
        m.latin2ByteToCode[b] = static_cast<uint16_t>(ReverseByScan(ProgramTextChar(b)));
    for (const ByteCode &r : kLatin2ByteRules)
        m.latin2ByteToCode[r.byte] = r.code;

    // Plain code table: the character's ISO-8859-2 byte.
    for (int c = 0x20; c < SORTCODE_COUNT; ++c)
        m.codeToLatin2[c] = OwnIso88592Byte(MasterAlphabet[c]);
    for (const ByteCode &r : kLatin2CodeRules)
        m.codeToLatin2[r.code] = r.byte;

    // Latin-2 record text.
    for (unsigned b = 0; b < 256; ++b)
        m.latin2PairRead[b] = kNoCode;
    for (int i = LATIN2_PAIRS - 1; i >= 0; --i)   // backwards: the first pair wins
        m.latin2PairRead[Latin2PairTable[i].byte] = Latin2PairTable[i].code;
    for (int c = 0x1F; c < SORTCODE_COUNT; ++c) {
        m.latin2RecordWrite[c] = m.codeToLatin2[c];
        if (c < 256 && !IsWriterPlainPunct(c)) {
            for (const Latin2Pair &p : Latin2PairTable)
                if (p.code == c) {
                    m.latin2RecordWrite[c] = p.byte;
                    break;
                }
        }
    }

    // Code page 852.
    for (unsigned b = 0; b < 256; ++b)
        m.cp852Read[b] = kNoCode;
    for (int i = CP852_PAIRS - 1; i >= 0; --i)
        m.cp852Read[Cp852PairTable[i].byte] = Cp852PairTable[i].code;
    m.cp852Read[0xF9] = 0xDA;   // read as u, not as the blank they are written for
    m.cp852Read[0xFA] = 0xDA;
    for (int c = 0x1F; c < SORTCODE_COUNT; ++c) {
        m.cp852Write[c] = m.codeToLatin2[c];
        if (c > 0x20) {
            for (const Cp852Pair &p : Cp852PairTable)
                if (p.code == c) {
                    m.cp852Write[c] = p.byte;
                    break;
                }
        }
    }

    // CWI.
    for (int c = 0x20; c < SORTCODE_COUNT; ++c)
        if (MasterAlphabet[c] >= 0x20 && MasterAlphabet[c] < 0x7F)
            m.codeToCwi[c] = static_cast<unsigned char>(MasterAlphabet[c]);
    for (const ByteCode &r : kCwiCodeRules)
        m.codeToCwi[r.code] = r.byte;

    // UTF-8, reading.
    for (unsigned b = 0; b < 256; ++b)
        m.utf8Group[b] = static_cast<signed char>(Utf8GroupOfLead(b));
    for (auto &g : m.utf8Second)
        for (auto &v : g)
            v = kNoCode;
    for (int i = 0; i < UTF8_ENTRIES; ++i) {
        uint32_t ch = Utf8Table[i].ch;
        if (Utf8Len(ch) == 3 && (ch >> 12) == 0x2 && m.utf8ThreeCount < 8) {   // lead byte E2
            m.utf8Three[m.utf8ThreeCount][0] = static_cast<unsigned char>(0x80 | ((ch >> 6) & 0x3F));
            m.utf8Three[m.utf8ThreeCount][1] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
            m.utf8ThreeCode[m.utf8ThreeCount++] = Utf8Table[i].code;
        }
    }
    for (int i = UTF8_ENTRIES - 1; i >= 0; --i) {
        uint32_t ch = Utf8Table[i].ch;
        if (Utf8Len(ch) != 2)
            continue;
        int g = Utf8GroupOfLead(0xC0 | (ch >> 6));
        m.utf8Second[g][ch & 0x3F] = Utf8Table[i].code;
    }

    // UTF-8, writing.  ASCII codes are written as themselves, a code whose
    // own character has an entry as that character, any other code as the
    // first entry that reads as it; otherwise the plain byte, or '*'.
    for (int c = 0x1F; c < SORTCODE_COUNT; ++c) {
        uint32_t own = MasterAlphabet[c];
        unsigned char *o = m.utf8Out[c];
        if (own >= 0x20 && own < 0x7F) {
            o[0] = 1;
            o[1] = m.codeToLatin2[c];
            continue;
        }
        int hit = -1;
        for (int i = 0; i < UTF8_ENTRIES && hit < 0; ++i)
            if (own && Utf8Table[i].ch == own)
                hit = i;
        for (int i = 0; i < UTF8_ENTRIES && hit < 0; ++i)
            if (Utf8Table[i].code == c)
                hit = i;
        if (hit >= 0) {
            PutUtf8(o, Utf8Table[hit].ch);
        } else {
            o[0] = 1;
            o[1] = m.codeToLatin2[c] ? m.codeToLatin2[c] : '*';
        }
    }

    // ANSEL, reading.
    for (int i = ANSEL_PAIRS - 1; i >= 0; --i) {
        const AnselPair &p = AnselPairTable[i];
        m.anselMark[p.mark - 0xE0][p.letter - 'a'] = p.code;
    }
    for (const AnselSpecial &s : AnselSpecialTable)
        m.anselSpecial[s.byte] = s.code;

    // ANSEL, writing (codes 0x01..0x21 other than 0x1F are blanks, decided
    // when converting).
    for (int c = 0x1F; c < SORTCODE_COUNT; ++c) {
        unsigned char *o = m.anselOut[c];
        bool done = false;
        for (const AnselSpecial &s : AnselSpecialTable)
            if (s.code == c) {
                o[0] = 0;
                o[1] = s.byte;
                done = true;
                break;
            }
        for (int i = 0; i < ANSEL_PAIRS && !done; ++i) {
            const AnselPair &p = AnselPairTable[i];
            if (p.code == c || p.code + 1 == c) {
                o[0] = p.mark;
                o[1] = static_cast<unsigned char>(p.code == c ? p.letter : p.letter - 'a' + 'A');
                done = true;
            }
        }
        if (!done) {
            o[0] = 0;
            o[1] = m.codeToLatin2[c];
        }
    }
    return m;
}

} // namespace

constexpr zx_detail::ReverseLookup zx_detail::kReverseLookup = BuildReverse();
constexpr zx_detail::MarcLookup zx_detail::kMarcLookup = BuildMarc();

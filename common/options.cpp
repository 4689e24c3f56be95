/*
 * Turns the program's arguments and the ZXPARAM environment variable into one table of
 * zero-terminated tokens, and matches those tokens against option tables. JoinCommandLine must run
 * first. It quotes arguments that contain a space, joins them into one line, allocates a token
 * buffer sized for that line plus ZXPARAM, and reads the code-set option from the line.
 * ParseOptions then tokenises once, ZXPARAM first, and re-points ProgramArguments at the
 * command-line tokens. It takes the bracketed instance argument and blanks each token it uses, so
 * a later table sees only what is left. FreeCommandLine releases both buffers, restores main's
 * arguments and clears the one-shot flags so the sequence can start again.
 */
#include "common/options.h"

#include "common/codeset.h"
#include "common/console.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

ProgramArgumentList ProgramArguments = {0, nullptr};
uint16_t HelpRequested = 0;
uint16_t DebugFlags = 0;
std::atomic<uint32_t> InterruptRequest{0};
char InstanceSuffix[40] = "";

namespace {

const int kMaxTokens = 1024;     // reading stops once more tokens than this are taken
const int kMaxCharsRead = 16384; // from ZXPARAM and the command line together

// Owned by this file: allocated by BuildJoinedLine with malloc and released by FreeCommandLine.
char *Joined = nullptr;    // the joined command line
// Allocated with calloc, so it starts zeroed. Tokens and any value pointer handed out by
// ParseOptions point into it, and they stay valid only until FreeCommandLine.
char *TokenBuf = nullptr;  // zero-terminated tokens
size_t TokenBufSize = 0;
// The token that pushes TokenCount past kMaxTokens is still stored, and TakeTokens writes a
// nullptr behind the last token, hence the two extra slots.
char *Tokens[kMaxTokens + 2];
int TokenCount = 0;
// Index of the first command-line token, which is the program name, because argv[0] is joined too.
int FirstCmdToken = 0;

// One-shot flags; FreeCommandLine clears all of them.
bool JoinDone = false;
bool TokensTaken = false;
bool ArgsConverted = false;
bool InstanceExamined = false;
bool InstanceBad = false;
// ProgramArguments as main stored it, kept because TakeTokens re-points ProgramArguments into
// Tokens.
ProgramArgumentList SavedArgs = {0, nullptr};

struct Tokeniser {
    // out is the write position in TokenBuf and charsRead counts characters; both carry over from
    // ZXPARAM into the command line, so both limits cover the two sources together.
    size_t out = 0;
    int charsRead = 0;
    bool stop = false;

    // Splits one source text into tokens appended to the table.
    void Read(const char *text)
    {
        bool quote = false;
        bool inToken = false;
        size_t start = 0;
        for (const char *p = text;; ++p) {
            char c = *p;
            // Past the limit the character is treated as the end of the text, so a token being
            // read is closed, unless it is inside quotes.
            if (c != '\0' && ++charsRead > kMaxCharsRead) {
                stop = true;
                c = '\0';
            }
            // The buffer is sized for both sources; should ZXPARAM have grown
            // since, reading ends where the buffer does.
            if (c != '\0' && out + 1 >= TokenBufSize) {
                stop = true;
                c = '\0';
            }
            // Quote marks are dropped and only switch quoting, so a"b c"d gives the single token
            // "ab cd".
            if (c == '"') {
                quote = !quote;
                continue;
            }
            bool blankLike = c == ' ' || c == '\n' || c == ',';
            if (c == '\0' || (blankLike && !quote)) {
                if (inToken) {
                    // This branch is also reached when a limit forced the end, so a quoted token
                    // cut off by a limit is dropped as well.
                    if (c == '\0' && quote) {
                        out = start; // open inside quotes at the end: not taken
                    } else {
                        TokenBuf[out++] = '\0';
                        Tokens[TokenCount++] = TokenBuf + start;
                        if (TokenCount > kMaxTokens)
                            stop = true;
                    }
                }
                inToken = false;
                if (c == '\0' || stop)
                    return;
                continue;
            }
            if (!inToken && c == ' ')
                continue; // leading blank of a quoted token
            // A newline reaches this point only inside quotes, where it is kept; other control
            // characters are dropped.
            if ((unsigned char)c < 0x20 && c != '\n')
                continue;
            if (!inToken) {
                inToken = true;
                start = out;
            }
            TokenBuf[out++] = c;
        }
    }
};

// Does nothing without a token buffer (no join, or a failed allocation), which leaves
// ProgramArguments as main stored it. ZXPARAM is read first so its tokens come before the command
// line, and the command line is skipped once a limit has already stopped reading. argc counts only
// the command-line tokens, the program name included, and argv ends with nullptr as main's does.
void TakeTokens()
{
    TokensTaken = true;
    if (!TokenBuf)
        return;
    Tokeniser t;
    TokenCount = 0;
    const char *zx = getenv("ZXPARAM");
    if (zx)
        t.Read(zx);
    FirstCmdToken = TokenCount;
    if (!t.stop && Joined)
        t.Read(Joined);
    Tokens[TokenCount] = nullptr;
    ProgramArguments.argc = TokenCount - FirstCmdToken;
    ProgramArguments.argv = Tokens + FirstCmdToken;
}

bool InstanceNameChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Scans the joined line for the output code-set option.
void ScanCodeSetOption()
{
    // Markers are tried in list order and each one is searched anywhere in the line. The value is
    // matched as a prefix, so "/c:utf8x" still selects UTF-8.
    static const char *const markers[] = {"/c:", "/C:", "-c:", "-C:"};
    for (const char *marker : markers) {
        const char *p = strstr(Joined, marker);
        if (!p)
            continue;
        const char *v = p + 3;
        if (strncasecmp(v, "utf8", 4) == 0)
            CodeSetOverride = CODESET_UTF8;
        else if (strncasecmp(v, "iso2", 4) == 0)
            CodeSetOverride = CODESET_ISO2;
        else if (strncmp(v, "852", 3) == 0)
            CodeSetOverride = CODESET_852;
        else if (strncasecmp(v, "cwi", 3) == 0)
            CodeSetOverride = CODESET_CWI;
        // The first marker found ends the scan, even when its value is not recognised and the
        // override stays unchanged.
        return;
    }
}

// Works in two passes, sizing and then writing. The size is 1 for the terminator, plus length + 1
// for each argument, plus 2 quotes when it contains a space. For "prog" and "a b" that is 1 + 5 +
// 6 = 12 bytes, and the line is `prog "a b" `.
void BuildJoinedLine()
{
    SavedArgs = ProgramArguments;
    size_t size = 1;
    for (int i = 0; i < ProgramArguments.argc; ++i) {
        const char *a = ProgramArguments.argv[i] ? ProgramArguments.argv[i] : "";
        size += strlen(a) + 1;
        if (strchr(a, ' '))
            size += 2;
    }
    char *line = (char *)malloc(size);
    const char *zx = getenv("ZXPARAM");
    // Token text comes from the joined line and ZXPARAM, so the token buffer is sized for both
    // plus 2 bytes.
    size_t bufSize = size + (zx ? strlen(zx) : 0) + 2;
    char *buf = (char *)calloc(bufSize, 1);
    // When either allocation fails both are freed and Joined stays null, so tokenising and the
    // code-set scan are skipped later.
    if (!line || !buf) {
        free(line);
        free(buf);
        return;
    }
    char *w = line;
    for (int i = 0; i < ProgramArguments.argc; ++i) {
        const char *a = ProgramArguments.argv[i] ? ProgramArguments.argv[i] : "";
        size_t len = strlen(a);
        bool quoted = strchr(a, ' ') != nullptr;
        if (quoted)
            *w++ = '"';
        memcpy(w, a, len);
        w += len;
        if (quoted)
            *w++ = '"';
        *w++ = ' ';
    }
    *w = '\0';
    Joined = line;
    TokenBuf = buf;
    TokenBufSize = bufSize;
}

// Checked by ParseProgramOptions after the tool's own table has blanked its tokens; both rows set
// bit 0 of HelpRequested.
const OptionDef BuiltInOptions[] = {
    {OPT_SWITCH, "?", &HelpRequested, 1, 1},
    {OPT_SWITCH, "help", &HelpRequested, 1, 1},
    {0, nullptr, nullptr, 0, 0},
};

} // namespace

// The join happens once until FreeCommandLine, but the code-set scan and terminal detection run on
// every call.
int JoinCommandLine()
{
    if (!JoinDone) {
        JoinDone = true;
        BuildJoinedLine();
    }
    if (Joined)
        ScanCodeSetOption();
    DetectTerminalCodeSet();
    return 1;
}

void FreeCommandLine()
{
    free(Joined);
    free(TokenBuf);
    Joined = nullptr;
    TokenBuf = nullptr;
    TokenBufSize = 0;
    TokenCount = 0;
    FirstCmdToken = 0;
    // Restored only after a join, because SavedArgs is written only by BuildJoinedLine.
    if (JoinDone)
        ProgramArguments = SavedArgs;
    JoinDone = false;
    TokensTaken = false;
    ArgsConverted = false;
    InstanceExamined = false;
    InstanceBad = false;
}

const char *JoinedCommandLine()
{
    return Joined;
}

// The first result is cached and later calls return it. argv[1] is the first token after the
// program name. "[test-1]" gives InstanceSuffix ".test-1", and the token is blanked so option
// matching skips it. "[]" and "[a b]" are refused.
int ParseInstanceArg()
{
    if (InstanceExamined)
        return InstanceBad ? 0 : 1;
    InstanceExamined = true;
    if (ProgramArguments.argc < 2 || !ProgramArguments.argv || !ProgramArguments.argv[1])
        return 1;
    char *arg = ProgramArguments.argv[1];
    size_t len = strlen(arg);
    if (len < 2 || arg[0] != '[' || arg[len - 1] != ']')
        return 1;
    // The name becomes part of directory and file names: only letters,
    // digits, '_' and '-' are taken.
    size_t nameLen = len - 2;
    bool ok = nameLen > 0;
    for (size_t i = 1; ok && i <= nameLen; ++i)
        ok = InstanceNameChar((unsigned char)arg[i]);
    if (!ok) {
        InstanceBad = true;
        return 0;
    }
    // At most 38 name characters are copied, leaving room for the dot and the terminator in 40
    // bytes.
    size_t take = nameLen < sizeof InstanceSuffix - 2 ? nameLen : sizeof InstanceSuffix - 2;
    InstanceSuffix[0] = '.';
    memcpy(InstanceSuffix + 1, arg + 1, take);
    InstanceSuffix[take + 1] = '\0';
    arg[0] = '\0';
    return 1;
}

// Tokens are matched in order, skipping the program name and tokens that are already blank. Option
// rows need a leading '/' or '-', which is not compared, while positional rows compare the whole
// token. Names are case-insensitive prefixes, so an empty name matches any token.
int ParseOptions(const OptionDef *table)
{
    if (!TokensTaken)
        TakeTokens();
    if (!ParseInstanceArg())
        return -1;

    int leftover = 0;
    if (TokenBuf) {
        // ZXPARAM tokens count here as well; a row with position n in its high byte matches only
        // once exactly n tokens have stayed before this one.
        int stayIndex = 0; // index among the tokens that stay, in table order
        for (int i = 0; i < TokenCount; ++i) {
            if (i == FirstCmdToken)
                continue; // the program name
            char *tok = Tokens[i];
            if (!tok[0])
                continue;
            bool matched = false;
            bool keep = false;
            for (const OptionDef *row = table; row && row->flags; ++row) {
                const bool positional = (row->flags & OPT_POSITIONAL) != 0;
                const char *cmp;
                if (positional)
                    cmp = tok;
                else if (tok[0] == '/' || tok[0] == '-')
                    cmp = tok + 1;
                else
                    continue;
                const char *name = row->name ? row->name : "";
                size_t nameLen = strlen(name);
                if (strncasecmp(cmp, name, nameLen) != 0)
                    continue;
                const bool isSwitch = (row->flags & OPT_SWITCH) != 0;
                int position = row->flags >> 8;
                if (!isSwitch && positional && position != 0 && position != stayIndex)
                    continue;
                matched = true;
                if (isSwitch) {
                    if (row->target) {
                        uint16_t *t = (uint16_t *)row->target;
                        *t = (uint16_t)((*t & ~row->mask) | row->value);
                    }
                } else if (row->target) {
                    *(char **)row->target = (char *)cmp + nameLen;
                }
                // Only a low byte equal to OPT_KEEP keeps the token; OPT_POSITIONAL alone does
                // not.
                if ((row->flags & 0xFF) == OPT_KEEP)
                    keep = true;
                if (!(row->flags & OPT_MORE))
                    break;
            }
            // Unmatched tokens stay, but only command-line ones count as leftover. Matched tokens
            // are blanked unless kept, so a second call with another table sees only the rest.
            if (!matched) {
                ++stayIndex;
                if (i > FirstCmdToken)
                    ++leftover;
            } else if (keep) {
                ++stayIndex;
            } else {
                tok[0] = '\0';
            }
        }
    }

    // Runs once per join, after matching. argv[0] and blanked tokens are skipped, so tokens
    // already used by this call are not converted.
    if (!ArgsConverted) {
        ArgsConverted = true;
        for (int i = 1; i < ProgramArguments.argc; ++i)
            if (ProgramArguments.argv[i] && ProgramArguments.argv[i][0])
                OutputToLatin2InPlace(ProgramArguments.argv[i]);
    }
    return leftover;
}

// Flow: a malformed instance prints argv[1] (at most 40 characters) and usage. Otherwise check
// gets the leftover count, and nothing left with a passing check and no help returns 0 at once.
// When check passes, the built-in help options are matched against what remains; 98 and 99 are
// returned without usage.
int ParseProgramOptions(const OptionSpec *spec)
{
    if (!spec)
        return 0;
    int n = ParseOptions(spec->table);
    if (n < 0) {
        ConsolePrintf("  Hibás példánynév: %.40s\n",
                      ProgramArguments.argc > 1 && ProgramArguments.argv[1] ? ProgramArguments.argv[1] : "");
        if (spec->usage)
            spec->usage();
        return OPTIONS_BAD_INSTANCE;
    }
    int c = spec->check ? spec->check(n) : 0;
    if (n == 0 && c == 0 && !(HelpRequested & 1))
        return 0;
    if (!spec->usage)
        return c;
    if (c == 0) {
        ParseOptions(BuiltInOptions);
        if (HelpRequested & 1) {
            spec->usage();
            return -1;
        }
        return 0;
    }
    if (c == 98 || c == 99)
        return c;
    spec->usage();
    return c;
}

int OptionTokenCount()
{
    return TokenCount;
}

// Blanked tokens come back as empty strings, not as nullptr.
const char *OptionToken(int index)
{
    if (index < 0 || index >= TokenCount)
        return nullptr;
    return Tokens[index];
}

int FirstCommandLineToken()
{
    return FirstCmdToken;
}

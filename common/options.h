// The joined command line with its "/c:" code-set option, the tokens of
// ZXPARAM and the command line, option tables, the bracketed instance
// argument and the option parser of the tool run frame.
#ifndef ZX_COMMON_OPTIONS_H
#define ZX_COMMON_OPTIONS_H

#include <atomic>
#include <cstdint>

// The running program's arguments: stored by main, re-pointed by
// ParseOptions to the command-line tokens (the first is the program name).
struct ProgramArgumentList {
    int argc;
    char **argv;
};
extern ProgramArgumentList ProgramArguments;

// Flag bits of an option row.
enum : uint16_t {
    OPT_SWITCH = 0x01,     // target (uint16_t) := (target & ~mask) | value
    OPT_VALUE = 0x04,      // marks a plain value option (flags 0 would end the table)
    OPT_POSITIONAL = 0x40, // no leading '/' or '-'; high byte n: only leftover token n
    OPT_MORE = 0x80,       // after a match, try the further rows on the same token
    OPT_KEEP = 0x42        // low byte 'B': positional value option, token kept
};

// One row of an option table; a row with flags 0 ends the table.  A row
// without OPT_SWITCH takes a value: its target is a char* that is pointed at
// the text behind the name.  The name is a prefix, compared ignoring case.
struct OptionDef {
    uint16_t flags;
    const char *name;
    void *target;
    uint16_t mask;
    uint16_t value;
};

// What the tool run frame hands to ParseProgramOptions.
struct OptionSpec {
    int (*check)(int leftover); // may be nullptr
    void (*usage)();            // may be nullptr
    const OptionDef *table;
};

// Process-wide test switches: bit 0 RECLIST's test output ("--teszt"),
// bit 0x80 the index engine's self-check, 0x01 beside it ends the process
// on a report.
extern uint16_t DebugFlags;

// The process's one interrupt word.  Signal handlers only change it (RECLIST
// sets 1 on SIGINT; under the tool run frame SIGINT ORs in the tool's mask
// and SIGTERM/SIGPIPE add 111); work loops read it between units of work.
extern std::atomic<uint32_t> InterruptRequest;
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the interrupt word is changed by signal handlers");

// Bit 0 set by the built-in options "?" and "help".
extern uint16_t HelpRequested;
// "" or "." followed by the instance name (at most 39 characters).
extern char InstanceSuffix[40];

// Result of ParseProgramOptions for a malformed instance argument.
enum { OPTIONS_BAD_INSTANCE = 308 };

// Builds the joined command line (first call) from ProgramArguments, reads
// the "/c:" option and detects the terminal's code set.  Returns 1.
int JoinCommandLine();
// Releases the joined line and the tokens; ProgramArguments gets back what
// main stored, and a later JoinCommandLine starts afresh.
void FreeCommandLine();
// The joined command line, nullptr when there is none.
const char *JoinedCommandLine();

// Matches the tokens against the table; returns the number of leftover
// command-line tokens, or -1 when the instance argument is malformed.
int ParseOptions(const OptionDef *table);
// Options of a tool run: 0 to go on, otherwise the value that ends the run
// (-1 after the built-in help, the check's code, or OPTIONS_BAD_INSTANCE).
int ParseProgramOptions(const OptionSpec *spec);
// Takes "[name]" from the first argument (first call only acts).  Returns 0
// when that argument is a bracketed name with a character other than a
// letter, digit, '_' or '-' (or an empty one), else 1.
int ParseInstanceArg();

// The token table: ZXPARAM tokens first, then the command-line tokens.
int OptionTokenCount();
const char *OptionToken(int index);
int FirstCommandLineToken();

#endif

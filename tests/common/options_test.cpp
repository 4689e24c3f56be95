/*
 * Tests the program's command-line handling: joining the arguments, splitting them into tokens,
 * matching tokens against option tables, and the start-up wrapper around that matching. The
 * fixture saves and restores ZXPARAM, the locale variables and the global option state, so each
 * test starts from the C locale with nothing set. Start stores the arguments in ProgramArguments
 * the way main would, and calls JoinCommandLine. ParseOptions then reads the ZXPARAM tokens ahead
 * of the command-line tokens, applies the table rows and returns the number of leftovers.
 * FreeCommandLine must run between parses to release the tokens and put back the original
 * arguments.
 */
#include "common/options.h"

#include "common/codeset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class OptionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each variable's value is saved together with whether it was set at all, so TearDown can
        // tell an unset variable from an empty one.
        for (const char *n : {"ZXPARAM", "LC_CTYPE", "LANG"}) {
            const char *v = getenv(n);
            saved_.push_back({n, v ? v : "", v != nullptr});
        }
        unsetenv("ZXPARAM");
        // The C locale keeps results independent of the host; with it, the code-set test expects
        // output code set 2 whenever no option overrides it.
        setenv("LC_CTYPE", "C", 1);
        setenv("LANG", "C", 1);
        // JoinCommandLine and ParseOptions replace ProgramArguments and OutputCodeSet, so both are
        // kept here and put back in TearDown.
        savedOut_ = OutputCodeSet;
        savedArgs_ = ProgramArguments;
        CodeSetOverride = 0;
        TerminalDetected = 0;
        HelpRequested = 0;
        InstanceSuffix[0] = '\0';
        usageCalls = 0;
    }
    void TearDown() override
    {
        // This runs before ProgramArguments is restored, so it releases the tokens of the test's
        // own arguments and not the saved ones.
        FreeCommandLine();
        for (const Saved &s : saved_) {
            if (s.set)
                setenv(s.name.c_str(), s.value.c_str(), 1);
            else
                unsetenv(s.name.c_str());
        }
        CodeSetOverride = 0;
        OutputCodeSet = savedOut_;
        InstanceSuffix[0] = '\0';
        HelpRequested = 0;
        ProgramArguments = savedArgs_;
    }

    // Stores the arguments as main would and joins them.
    void Start(std::vector<std::string> args, const char *zxparam = nullptr)
    {
        if (zxparam)
            setenv("ZXPARAM", zxparam, 1);
        // argv_ points into the strings that store_ owns, so store_ must stay unchanged until the
        // next Start or until the fixture ends.
        store_ = std::move(args);
        argv_.clear();
        for (std::string &s : store_)
            argv_.push_back(&s[0]);
        // A null entry ends argv, as it does for main.
        argv_.push_back(nullptr);
        ProgramArguments.argc = (int)store_.size();
        ProgramArguments.argv = argv_.data();
        // A join that succeeds returns 1.
        EXPECT_EQ(JoinCommandLine(), 1);
    }

    // The tokens come back in the order they were read: ZXPARAM tokens first, then the program
    // name and the command-line arguments.
    std::vector<std::string> AllTokens() const
    {
        std::vector<std::string> t;
        for (int i = 0; i < OptionTokenCount(); ++i)
            t.push_back(OptionToken(i));
        return t;
    }
    std::vector<std::string> Args() const
    {
        std::vector<std::string> a;
        for (int i = 0; i < ProgramArguments.argc; ++i)
            a.push_back(ProgramArguments.argv[i]);
        return a;
    }

    // Usage is passed as a plain function pointer inside OptionSpec, so it can't reach a fixture
    // instance and counts its calls in a static instead.
    static int usageCalls;
    static void Usage() { ++usageCalls; }

private:
    struct Saved { std::string name, value; bool set; };
    std::vector<Saved> saved_;
    std::vector<std::string> store_;
    std::vector<char *> argv_;
    int savedOut_ = 2;
    ProgramArgumentList savedArgs_ = {0, nullptr};
};
int OptionsTest::usageCalls = 0;

// The table holds only the all-zero terminator row, so every token except the program name is a
// leftover.
const OptionDef kNoOptions[] = {{0, nullptr, nullptr, 0, 0}};

using Strings = std::vector<std::string>;

TEST_F(OptionsTest, JoinedLineQuotesArgumentsWithBlanksAndTokensComeBack)
{
    Start({"prog", "a b", "c"});
    ASSERT_NE(JoinedCommandLine(), nullptr);
    // Each argument is followed by one space, and an argument that contains a blank is wrapped in
    // quotes.
    EXPECT_STREQ(JoinedCommandLine(), "prog \"a b\" c ");
    // The two leftovers are "a b" and "c"; the program name is not counted.
    EXPECT_EQ(ParseOptions(kNoOptions), 2);
    EXPECT_EQ(AllTokens(), (Strings{"prog", "a b", "c"}));
    EXPECT_EQ(Args(), (Strings{"prog", "a b", "c"}));
    EXPECT_EQ(FirstCommandLineToken(), 0);
}

TEST_F(OptionsTest, TokeniserCases)
{
    struct Case { const char *zxparam; Strings want; };
    const Case cases[] = {
        {"-a,-b \"-c d\"", {"-a", "-b", "-c d"}},
        {"   x  ,, y", {"x", "y"}},
        {"\"\" z", {"z"}},                        // an empty token is not taken
        {"a\tb", {"ab"}},                         // other control characters are dropped
        {"\"p,q r\"s", {"p,q rs"}},               // quoting keeps blank and comma
        {"one\ntwo", {"one", "two"}},
        {"\"a\nb\"", {"a\nb"}},
        {"x \"open", {"x"}},                      // open inside quotes at the end
        {"\" lead\"", {"lead"}},                  // leading blanks skipped
    };
    // ZXPARAM tokens are never counted as leftovers, and FirstCommandLineToken equals the number
    // of ZXPARAM tokens, because "prog" comes right after them.
    for (const Case &c : cases) {
        Start({"prog"}, c.zxparam);
        EXPECT_EQ(ParseOptions(kNoOptions), 0) << c.zxparam;
        Strings want = c.want;
        want.push_back("prog");
        EXPECT_EQ(AllTokens(), want) << c.zxparam;
        EXPECT_EQ(FirstCommandLineToken(), (int)c.want.size());
        EXPECT_EQ(Args(), (Strings{"prog"}));
        // The next Start joins again from scratch, so the previous tokens have to be released
        // first.
        FreeCommandLine();
    }
}

TEST_F(OptionsTest, ReadingStopsAtTheLimits)
{
    Strings many = {"prog"};
    for (int i = 0; i < 1100; ++i)
        many.push_back("t" + std::to_string(i));
    Start(many);
    ParseOptions(kNoOptions);
    // The 1025 tokens are "prog" plus t0 to t1023; every argument after that is dropped, and the
    // argv array still ends with a null entry.
    EXPECT_EQ(OptionTokenCount(), 1025);
    EXPECT_EQ(ProgramArguments.argv[1024], std::string("t1023"));
    EXPECT_EQ(ProgramArguments.argv[1025], nullptr);
    FreeCommandLine();

    std::string big(20000, 'z');
    Start({"prog", "tail"}, big.c_str());
    ParseOptions(kNoOptions);
    ASSERT_EQ(OptionTokenCount(), 1); // the command line is never reached
    // A single ZXPARAM token longer than the buffer is cut to 16384 characters, and
    // ProgramArguments ends up with no arguments.
    EXPECT_EQ(std::string(OptionToken(0)).size(), 16384u);
    EXPECT_EQ(ProgramArguments.argc, 0);
}

TEST_F(OptionsTest, CodeSetOptionAnywhereOnTheLine)
{
    struct Case { Strings args; int want; };
    const Case cases[] = {
        {{"p", "/c:utf8"}, 4},
        {{"p", "/C:ISO2"}, 2},
        {{"p", "-c:852"}, 3},
        {{"p", "-C:Cwi"}, 1},
        {{"p", "x", "--c:UTF8rest"}, 4},   // inside another argument
        {{"p", "/c:latin"}, 0},            // unknown value changes nothing
        {{"p", "/c:bad", "-c:utf8"}, 0},   // "/c:" is taken first wherever it stands
        {{"p", "-c:852", "/C:utf8"}, 4},   // "/C:" before "-c:"
        {{"p", "file.c:cwi"}, 0},
    };
    // The code-set option is handled while the line is joined, so no ParseOptions call is needed.
    // It sets CodeSetOverride, OutputCodeSet and TerminalDetected, and its value names map to 4,
    // 2, 3 and 1 as the table shows.
    for (const Case &c : cases) {
        // CodeSetOverride is cleared before every case, because any Start may set it.
        CodeSetOverride = 0;
        Start(c.args);
        EXPECT_EQ(CodeSetOverride, c.want) << c.args.back();
        EXPECT_EQ(OutputCodeSet, c.want ? c.want : 2) << c.args.back();
        EXPECT_EQ(TerminalDetected, 1);
        FreeCommandLine();
    }
}

TEST_F(OptionsTest, SwitchAndValueRows)
{
    uint16_t flags = 5;
    char *out = nullptr;
    char *level = nullptr;
    const OptionDef table[] = {
        {OPT_SWITCH, "v", &flags, 3, 2},
        {OPT_VALUE, "o", &out, 0, 0},
        {OPT_VALUE, "level", &level, 0, 0},
        {0, nullptr, nullptr, 0, 0},
    };
    // "-oout.txt" carries its value glued to the name. "/LEVEL9" matches the row "level" with any
    // letter case. "-x" matches no row and stays a leftover.
    Start({"prog", "-v", "-oout.txt", "plain", "/LEVEL9", "-x"});
    EXPECT_EQ(ParseOptions(table), 2); // "plain" and "-x"
    // The switch row turns flags from 5 into 6 through its two numeric fields.
    EXPECT_EQ(flags, 6);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "out.txt");
    ASSERT_NE(level, nullptr);
    EXPECT_STREQ(level, "9");
    // Every consumed argument is blanked to an empty string, and the leftovers keep their places
    // in argv.
    EXPECT_EQ(Args(), (Strings{"prog", "", "", "plain", "", "-x"}));
    FreeCommandLine();

    out = nullptr;
    // The name matches with any letter case, but the value keeps the case it was written in.
    Start({"prog", "/OOUT"});
    EXPECT_EQ(ParseOptions(table), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "OUT");
}

TEST_F(OptionsTest, ZxparamTokensAreMatchedFirstAndNotCountedAsLeftovers)
{
    char *o = nullptr;
    const OptionDef table[] = {{OPT_VALUE, "o", &o, 0, 0}, {0, nullptr, nullptr, 0, 0}};
    // The environment token "-ofromenv" is applied first. "unknown" comes from ZXPARAM, so only
    // "stray" counts as a leftover.
    Start({"prog", "-ofromline", "stray"}, "-ofromenv unknown");
    EXPECT_EQ(ParseOptions(table), 1);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o, "fromline"); // the command line comes later and wins
    // A consumed token is also blanked in the token list, ZXPARAM tokens included.
    EXPECT_EQ(AllTokens(), (Strings{"", "unknown", "prog", "", "stray"}));
}

TEST_F(OptionsTest, PositionalRows)
{
    char *third = nullptr;
    char *db = nullptr;
    char *any = nullptr;
    const OptionDef table[] = {
        {(uint16_t)(OPT_KEEP | (2 << 8)), "", &third, 0, 0},
        {OPT_KEEP, "db=", &db, 0, 0},
        {OPT_POSITIONAL, "all=", &any, 0, 0},
        {0, nullptr, nullptr, 0, 0},
    };
    // The leftover index counts every token that stays, ZXPARAM tokens and
    // kept tokens included: envtok 0, db=x 1, y 2 (the high-byte row), z 3.
    Start({"prog", "db=x", "y", "z", "ALL=1"}, "envtok");
    EXPECT_EQ(ParseOptions(table), 1); // z; kept tokens are not leftovers
    ASSERT_NE(db, nullptr);
    EXPECT_STREQ(db, "x");
    ASSERT_NE(third, nullptr);
    EXPECT_STREQ(third, "y");
    ASSERT_NE(any, nullptr);
    EXPECT_STREQ(any, "1");
    // OPT_KEEP rows take their value but leave the argument in argv. The OPT_POSITIONAL row
    // matched "ALL=1" with any letter case and blanked it.
    EXPECT_EQ(Args(), (Strings{"prog", "db=x", "y", "z", ""}));
    FreeCommandLine();

    // Without the flag a name needs its leading '/' or '-'.
    db = nullptr;
    const OptionDef dashed[] = {{OPT_VALUE, "db=", &db, 0, 0}, {0, nullptr, nullptr, 0, 0}};
    Start({"prog", "db=x"});
    EXPECT_EQ(ParseOptions(dashed), 1);
    EXPECT_EQ(db, nullptr);
}

TEST_F(OptionsTest, MoreFlagTriesFurtherRowsOnTheSameToken)
{
    uint16_t a = 0, b = 0;
    const OptionDef table[] = {
        {OPT_SWITCH | OPT_MORE, "q", &a, 0, 1},
        {OPT_SWITCH, "qu", &b, 0, 4},
        {0, nullptr, nullptr, 0, 0},
    };
    // With OPT_MORE the "q" row matches "-quiet" and matching goes on, so the "qu" row also
    // matches it. "-q" matches only the "q" row, and both tokens are consumed.
    Start({"prog", "-quiet", "-q"});
    EXPECT_EQ(ParseOptions(table), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(Args(), (Strings{"prog", "", ""}));
}

TEST_F(OptionsTest, InstanceArgument)
{
    // Only the first bracketed argument names the instance: it becomes ".test" and is blanked,
    // while the second stays an ordinary token.
    Start({"prog", "[test]", "[x]"});
    EXPECT_EQ(ParseOptions(kNoOptions), 1); // "[x]" is an ordinary token
    EXPECT_STREQ(InstanceSuffix, ".test");
    EXPECT_EQ(Args(), (Strings{"prog", "", "[x]"}));
    FreeCommandLine();

    InstanceSuffix[0] = '\0';
    std::string longName(60, 'n');
    Start({"prog", "[" + longName + "]"});
    ParseOptions(kNoOptions);
    // A long instance name is cut to 38 characters after the dot.
    EXPECT_EQ(std::string(InstanceSuffix), "." + std::string(38, 'n'));
}

TEST_F(OptionsTest, InstanceNameOutsideLettersDigitsUnderscoreDashIsAUsageError)
{
    const char *bad[] = {"[../x]", "[a/b]", "[a b]", "[]", "[a.b]", "[\xE1]", "[a;rm]"};
    for (const char *arg : bad) {
        InstanceSuffix[0] = '\0';
        // ParseOptions returns -1 and leaves the suffix empty.
        Start({"prog", arg});
        EXPECT_EQ(ParseOptions(kNoOptions), -1) << arg;
        EXPECT_STREQ(InstanceSuffix, "") << arg;
        FreeCommandLine();

        usageCalls = 0;
        Start({"prog", arg});
        // The fields are the leftover check, the usage function and the option table, in that
        // order.
        OptionSpec spec = {nullptr, Usage, kNoOptions};
        testing::internal::CaptureStdout();
        // ParseProgramOptions reports a bad instance name with a code of its own, prints a message
        // to stdout and calls Usage once.
        EXPECT_EQ(ParseProgramOptions(&spec), OPTIONS_BAD_INSTANCE) << arg;
        std::string msg = testing::internal::GetCapturedStdout();
        EXPECT_NE(msg.find("Hib"), std::string::npos) << arg;
        EXPECT_EQ(usageCalls, 1) << arg;
        EXPECT_STREQ(InstanceSuffix, "") << arg;
        FreeCommandLine();
    }
    Start({"prog", "[Ok_name-2]"});
    EXPECT_EQ(ParseOptions(kNoOptions), 0);
    EXPECT_STREQ(InstanceSuffix, ".Ok_name-2");
}

// Check records the leftover count it was given and returns whatever the current case sets.
int g_checkResult = 0;
int g_checkSeen = -1;
int Check(int leftover)
{
    g_checkSeen = leftover;
    return g_checkResult;
}
// CheckAcceptsOne accepts at most one leftover and returns 5 for more than one.
int CheckAcceptsOne(int leftover)
{
    g_checkSeen = leftover;
    return leftover <= 1 ? 0 : 5;
}

TEST_F(OptionsTest, ProgramOptionsOutcomes)
{
    uint16_t v = 0;
    const OptionDef table[] = {{OPT_SWITCH, "v", &v, 1, 1}, {0, nullptr, nullptr, 0, 0}};
    struct Case {
        Strings args;
        int (*check)(int);
        int checkResult;
        bool withUsage;
        int want;
        int usage;
    };
    const Case cases[] = {
        {{"tool", "-v"}, Check, 0, true, 0, 0},
        {{"tool", "x"}, Check, 98, true, 98, 0},
        {{"tool", "x"}, Check, 99, true, 99, 0},
        {{"tool", "x"}, Check, 5, true, 5, 1},
        {{"tool", "x"}, Check, 5, false, 5, 0},
        {{"tool", "-?"}, CheckAcceptsOne, 0, true, -1, 1},
        {{"tool", "/help"}, CheckAcceptsOne, 0, true, -1, 1},
        {{"tool", "/HELP"}, CheckAcceptsOne, 0, true, -1, 1},
        {{"tool", "-h"}, CheckAcceptsOne, 0, true, 0, 0}, // not a prefix of "help"
        {{"tool", "-?", "y"}, CheckAcceptsOne, 0, true, 5, 1},
        {{"tool", "stray"}, nullptr, 0, true, 0, 0},
    };
    // A check result of 5 brings one Usage call when a Usage function is given, while 98 and 99
    // are returned without one. "-?", "/help" and "/HELP" make the result -1 with one Usage call.
    // The "-?" with "y" case returns 5, so the help token itself is counted among the leftovers
    // there.
    for (const Case &c : cases) {
        HelpRequested = 0;
        usageCalls = 0;
        g_checkResult = c.checkResult;
        Start(c.args);
        OptionSpec spec = {c.check, c.withUsage ? Usage : nullptr, table};
        EXPECT_EQ(ParseProgramOptions(&spec), c.want) << c.args.back() << " check " << c.checkResult;
        EXPECT_EQ(usageCalls, c.usage) << c.args.back() << " check " << c.checkResult;
        FreeCommandLine();
    }
}

TEST_F(OptionsTest, LeftoverArgumentsArriveInIso88592)
{
    // Under a UTF-8 Hungarian locale the output code set becomes 4, and the leftover arguments are
    // converted from UTF-8 into ISO 8859-2 bytes.
    setenv("LC_CTYPE", "hu_HU.UTF-8", 1);
    char *o = nullptr;
    const OptionDef table[] = {{OPT_VALUE, "o", &o, 0, 0}, {0, nullptr, nullptr, 0, 0}};
    Start({"prog", reinterpret_cast<const char *>(u8"ő.txt"), reinterpret_cast<const char *>(u8"Ár")});
    EXPECT_EQ(OutputCodeSet, 4);
    EXPECT_EQ(ParseOptions(table), 2);
    EXPECT_EQ(Args(), (Strings{"prog", "\xF5.txt", "\xC1r"}));
    // Converted once only: a second parse leaves the texts alone.
    EXPECT_EQ(ParseOptions(table), 2);
    EXPECT_EQ(Args(), (Strings{"prog", "\xF5.txt", "\xC1r"}));
}

TEST_F(OptionsTest, FreeGivesBackTheOriginalArguments)
{
    Start({"prog", "-a"});
    ParseOptions(kNoOptions);
    char **tokens = ProgramArguments.argv;
    FreeCommandLine();
    // Freeing puts back an argv array other than the token array, with the original texts in it,
    // and clears both the joined line and the token count.
    EXPECT_NE(ProgramArguments.argv, tokens);
    EXPECT_STREQ(ProgramArguments.argv[1], "-a");
    EXPECT_EQ(JoinedCommandLine(), nullptr);
    EXPECT_EQ(OptionTokenCount(), 0);
}

} // namespace

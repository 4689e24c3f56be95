// Exception classes: message building by code, the runtime exception's what
// text, and catching through the standard exception class.
#include "zxcore/zxexcept.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <cstdlib>
#include <cxxabi.h>

#include "zxcore/stdstr.h"

// The class tree is fixed at compile time: zandrix_exception is both a std::exception and a
// nonassignable, runtime_exception derives from it, and neither can be copy-assigned, yet
// runtime_exception must stay copy-constructible so that it can be thrown by value.
static_assert(std::is_base_of<std::exception, zandrix_exception>::value, "std::exception base");
static_assert(std::is_base_of<nonassignable, zandrix_exception>::value, "nonassignable base");
static_assert(std::is_base_of<zandrix_exception, runtime_exception>::value, "zandrix_exception base");
static_assert(!std::is_copy_assignable<zandrix_exception>::value, "not assignable");
static_assert(!std::is_copy_assignable<runtime_exception>::value, "not assignable");
static_assert(std::is_copy_constructible<runtime_exception>::value, "throwable by copy");

namespace {

TEST(ZandrixException, MessageByCode)
{
    // Each row holds the constructor's five arguments and the exact what() text expected. From the
    // rows: subcodes 691 and 65536 + 691 both print as 0x02b3, and 0xABCDEF prints as 0xcdef, so
    // only the low 16 bits appear. Code 65536 + 83 gets the same text as 83. An empty extra adds
    // nothing. A null file leaves out the "thrown at" part, and a negative line is printed as
    // given.
    struct Case {
        uint32_t code, subcode;
        const char *file;
        int line;
        const char *extra;
        const char *message;
    } cases[] = {
        {216, 691, nullptr, 0, nullptr, "zandrix_exception [\xC9rv\xE9nytelen pakli (0x02b3)]"},
        {216, 65536 + 691, nullptr, 0, nullptr, "zandrix_exception [\xC9rv\xE9nytelen pakli (0x02b3)]"},
        {217, 0xABCDEF, nullptr, 0, nullptr, "zandrix_exception [Nem v\xE1rt \xFCzenet (0xcdef)]"},
        {208, 83, nullptr, 0, nullptr, "zandrix_exception [Egy\xE9" "b hiba: Nincs tal\xE1lat (83)]"},
        {208, 0, nullptr, 0, nullptr, "zandrix_exception [Egy\xE9" "b hiba]"},
        {50, 0, nullptr, 0, "x", "zandrix_exception [T\xF6r\xF6lt rekord (50)] [x]"},
        {50, 0, nullptr, 0, "", "zandrix_exception [T\xF6r\xF6lt rekord (50)]"},
        {162, 0, "f.cpp", -3, nullptr, "zandrix_exception [162] thrown at f.cpp:-3"},
        {65536 + 83, 0, "a/b", 42, "y", "zandrix_exception [Nincs tal\xE1lat (83)] [y] thrown at a/b:42"},
    };
    for (const Case &c : cases) {
        // The message is built by the constructor, so what() is checked straight away. The code
        // and subcode must keep the values passed, with no masking, even where the text shows
        // fewer bits.
        zandrix_exception e(c.code, c.subcode, c.file, c.line, c.extra);
        EXPECT_STREQ(e.what(), c.message) << c.code << "/" << c.subcode;
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.subcode, c.subcode);
    }
}

TEST(ZandrixException, BuildMessageAgainReplacesTheMessage)
{
    zandrix_exception e(83, 0, nullptr, 0);
    // Changing code alone leaves the old message in place. BuildExceptionMessage rebuilds it from
    // the current code and the given extra, and the check shows that it replaces the earlier text
    // rather than appending to it.
    e.code = 50;
    BuildExceptionMessage(e, "z");
    EXPECT_EQ(e.message, "zandrix_exception [T\xF6r\xF6lt rekord (50)] [z]");
}

TEST(RuntimeException, WhatTextWithAndWithoutPlace)
{
    // With a file and a line, what() gives the system text of the number plus the place. The base
    // part's message instead holds the table text for the same number.
    runtime_exception with(ENOMEM, "../zxcore/stdstr", 115, 0);
    EXPECT_EQ(std::string(with.what()),
              std::string("runtime_exception [") + strerror(ENOMEM) + "] thrown at ../zxcore/stdstr:115");
    EXPECT_EQ(with.systemText, strerror(ENOMEM));
    // The base part carries the ExecErr message of the same number (ENOMEM is 12).
    EXPECT_EQ(with.message, "zandrix_exception [DOS: rossz el\xE9r\xE9si m\xF3"
                            "d (12)] thrown at ../zxcore/stdstr:115");
    EXPECT_EQ(with.code, static_cast<uint32_t>(ENOMEM));

    // A null file drops the place from both texts, whatever the line. The last constructor
    // argument is kept as flag.
    runtime_exception without(ENOENT, nullptr, 9, 1);
    EXPECT_EQ(std::string(without.what()), std::string("runtime_exception [") + strerror(ENOENT) + "]");
    EXPECT_EQ(without.flag, 1);
}

TEST(RuntimeException, CaughtAsStdExceptionGivesWhatText)
{
    try {
        throw runtime_exception(EINVAL, "src", 7, 0);
    } catch (const std::exception &e) {
        EXPECT_EQ(std::string(e.what()), std::string("runtime_exception [") + strerror(EINVAL) + "] thrown at src:7");
        return;
    }
    FAIL() << "not caught";
}

// A real raise from the string formatting: a wide character that the C
// locale cannot write makes the platform fail with a system error number.
TEST(RuntimeException, RaisedByFormattingWithPlace)
{
    try {
        FormatString("%S", L"\x416");
    } catch (const runtime_exception &e) {
        EXPECT_EQ(e.code, static_cast<uint32_t>(EILSEQ));
        // The place in the expected text is the file and line of the raise inside the formatting
        // code, so moving that raise changes this expectation.
        EXPECT_EQ(std::string(e.what()),
                  std::string("runtime_exception [") + strerror(EILSEQ) + "] thrown at ../zxcore/stdstr:115");
        return;
    }
    FAIL() << "no exception";
}

} // namespace

namespace {

// Handlers elsewhere may match the classes by their run-time type names.
TEST(ExceptionTypes, RunTimeTypeNames)
{
    struct Case {
        const char *mangled;
        const char *name;
    } cases[] = {
        {typeid(runtime_exception).name(), "runtime_exception"},
        {typeid(zandrix_exception).name(), "zandrix_exception"},
        {typeid(nonassignable).name(), "nonassignable"},
    };
    for (const Case &c : cases) {
        int status = -1;
        // __cxa_demangle allocates its result with malloc, hence the free below; status 0 means
        // the name was demangled.
        char *name = abi::__cxa_demangle(c.mangled, nullptr, nullptr, &status);
        ASSERT_EQ(status, 0);
        EXPECT_STREQ(name, c.name);
        free(name);
    }
}

} // namespace

/*
 * Tests the two recovery files for cloaked windows. One holds a signed decimal handle per line.
 * The other holds a handle, a pid and an escaped class name per line. Formatting ends every line
 * with CR LF. Parsing splits at CR LF, LF or CR and skips lines that fail to parse. Handles keep
 * file order and duplicates. JoinIdentities pairs each handle with the identity parsed for it,
 * where one exists.
 */
#include <gtest/gtest.h>

#include "Sorvan/Win32/CloakFile.h"

using namespace Sorvan;
using Runtime::CloakRecord;
using namespace Sorvan::Win32;

namespace {

TEST(RecoveryFile, FormatsOneSignedDecimalPerLineEachEndedByCrLf) {
    EXPECT_EQ(FormatRecoveryFile({4660, 22136}), "4660\r\n22136\r\n");
    EXPECT_EQ(FormatRecoveryFile({}), "");
    EXPECT_EQ(FormatRecoveryFile({-7, 0, INT64_MIN, INT64_MAX}),
              "-7\r\n0\r\n-9223372036854775808\r\n9223372036854775807\r\n");
}

TEST(RecoveryFile, ParsesHandleLines) {
    struct Case {
        std::string line;
        std::optional<std::int64_t> value;
    };
    // Blank, tab, vertical tab and form feed around the number are trimmed; the no-break space and
    // the full-width digit are not accepted. At most one sign is allowed and digits must be
    // decimal. Values outside int64 fail rather than wrap. An embedded NUL makes the line invalid.
    const Case cases[] = {
        {" 123 ", 123},
        {"+456", 456},
        {"-7", -7},
        {"\t\v\f 42 \t", 42},
        {"007", 7},
        {"-0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},   // out of range
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"0x10", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"1 2", std::nullopt},
        {"1,000", std::nullopt},
        {"1.0", std::nullopt},
        {"5-", std::nullopt},
        {"+ 5", std::nullopt},
        {std::string("5\0", 2), std::nullopt},
        {"\xC2\xA0" "5", std::nullopt},           // no-break space is not white space here
        {"\xEF\xBC\x95", std::nullopt},           // full-width digit
    };
    for (const auto& c : cases) EXPECT_EQ(ParseHandleLine(c.line), c.value) << "'" << c.line << "'";
}

TEST(RecoveryFile, SplitsLinesAtCrLfLfOrCr) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (V{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines("a\r\n"), (V{"a"}));
    EXPECT_EQ(SplitLines("a\n\nb"), (V{"a", "", "b"}));
    // A CR followed by CR LF gives one empty line between a and b. A final line end adds no empty
    // line, but "\r\n" alone gives one.
    EXPECT_EQ(SplitLines("a\r\r\nb"), (V{"a", "", "b"}));
    EXPECT_EQ(SplitLines("\r\n"), (V{""}));
    EXPECT_EQ(SplitLines(""), V{});
}

TEST(RecoveryFile, ParseKeepsFileOrderAndDuplicatesAndSkipsBadLines) {
    // 0x10, abc and the empty last line are dropped without stopping the parse.
    EXPECT_EQ(ParseRecoveryFile(" 123 \r\n+456\r\n-7\r\n0x10\r\nabc\r\n\r\n"), (std::vector<WindowHandle>{123, 456, -7}));
    EXPECT_EQ(ParseRecoveryFile("5\n5\r3\r\n5"), (std::vector<WindowHandle>{5, 5, 3, 5}));
    // A UTF-8 byte-order mark is skipped. The little-endian UTF-16 mark on the next line makes the
    // parser read two-byte units, giving 9 and -2.
    EXPECT_EQ(ParseRecoveryFile("\xEF\xBB\xBF" "11\r\n"), (std::vector<WindowHandle>{11}));
    EXPECT_EQ(ParseRecoveryFile(std::string("\xFF\xFE" "9\0\r\0\n\0-\0" "2\0", 12)), (std::vector<WindowHandle>{9, -2}));
    EXPECT_TRUE(ParseRecoveryFile("").empty());
}

TEST(RecoveryFile, RoundTrips) {
    // Duplicates and INT64_MIN must survive formatting and parsing unchanged.
    const std::vector<WindowHandle> handles{1, -1, 0x7FFFFFFF, 0x1'0000'0000, INT64_MIN, 42, 42};
    EXPECT_EQ(ParseRecoveryFile(FormatRecoveryFile(handles)), handles);
}

CloakRecord Rec(WindowHandle h, std::optional<std::uint32_t> pid, std::optional<std::string> cls) {
    CloakRecord r;
    r.Hwnd = h;
    r.Pid = pid;
    r.ClassName = std::move(cls);
    return r;
}

TEST(IdentityFile, FormatsHandlePidAndEscapedClassName) {
    EXPECT_EQ(FormatIdentityFile({Rec(4660, 1200, "Notepad"), Rec(-3, 0, "")}), "4660 1200 Notepad\r\n-3 0 \r\n");
    // Backslash, CR and LF are escaped as \\, \r and \n. Blanks stay as written, because the class
    // name is the rest of the line. An empty class still gets its separating blank.
    EXPECT_EQ(FormatIdentityFile({Rec(1, 2, "a b\\c\r\nd")}), "1 2 a b\\\\c\\r\\nd\r\n");
    // Records without a complete identity are not written.
    EXPECT_EQ(FormatIdentityFile({Rec(1, std::nullopt, "X"), Rec(2, 5, std::nullopt), Rec(3, std::nullopt, std::nullopt)}), "");
}

// Class names with doubled or trailing blanks and escaped characters come back exactly, keyed by
// handle.
TEST(IdentityFile, RoundTripsEveryRecordWithAnIdentity) {
    const std::vector<CloakRecord> records{
        Rec(4660, 1200, "Notepad"),
        Rec(22136, 4294967295u, "Chrome_WidgetWin_1"),
        Rec(-5, 7, "with  two  blanks "),
        Rec(8, 9, "back\\slash\r\nnewline\ttab"),
        Rec(10, 11, ""),
        Rec(12, 13, "\xC3\xA9t\xC3\xA9"),
    };
    const auto parsed = ParseIdentityFile(FormatIdentityFile(records));
    ASSERT_EQ(parsed.size(), records.size());
    for (const auto& r : records) {
        ASSERT_TRUE(parsed.count(r.Hwnd)) << r.Hwnd;
        EXPECT_EQ(parsed.at(r.Hwnd), (WindowIdentity{*r.Pid, *r.ClassName})) << r.Hwnd;
    }
}

TEST(IdentityFile, SkipsMalformedLinesAndKeepsTheFirstOfTwo) {
    // Only handles 1 and 7 survive, with the first line winning for handle 1. The pid must be an
    // unsigned 32-bit value. The blank before the class is required. An unknown escape or a
    // trailing lone backslash rejects the whole line.
    const std::string text =
        "1 10 First\r\n"
        "1 11 Second\r\n"
        "nope 1 X\r\n"
        "2 -1 X\r\n"          // pid must be unsigned
        "3 4294967296 X\r\n"  // pid out of range
        "4 5\r\n"             // no class field
        "5 6 bad\\escape\r\n"
        "6 7 trailing\\\r\n"
        "7 8 Good\n"
        "\r\n";
    const auto parsed = ParseIdentityFile(text);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed.at(1), (WindowIdentity{10, "First"}));
    EXPECT_EQ(parsed.at(7), (WindowIdentity{8, "Good"}));
}

TEST(IdentityFile, JoinGivesEachHandleItsIdentityWhereKnown) {
    const std::map<WindowHandle, WindowIdentity> ids{{5, {50, "A"}}, {9, {90, "B"}}};
    // Order and the duplicate 9 are kept. Handle 6 has no identity, so both its pid and its class
    // are nullopt.
    const auto joined = JoinIdentities({9, 6, 5, 9}, ids);
    EXPECT_EQ(joined, (std::vector<CloakRecord>{Rec(9, 90, "B"), Rec(6, std::nullopt, std::nullopt), Rec(5, 50, "A"),
                                                Rec(9, 90, "B")}));
}

}  // namespace

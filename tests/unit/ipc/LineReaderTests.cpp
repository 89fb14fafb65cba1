/*
 * Tests for LineReader, which takes raw bytes in chunks through Append, is told the input is over
 * by EndOfStream, and hands out decoded UTF-8 lines through Next. Next reports Line, NeedMore, End
 * or TooLong, and a Line result carries its text and an unfinished flag. The cases cover CR, LF
 * and CR LF line ends, byte order marks that select UTF-8, UTF-16 or UTF-32, U+FFFD for broken
 * input, and the cap passed to Next. ReadAll drives most cases, and the Utf16/Utf32 helpers build
 * encoded input from code units.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sorvan.Protocol/LineReader.h"

namespace Sorvan::Protocol {
namespace {

using Status = LineReader::Status;

// Feeds the chunks, then the end of the stream, and collects every line.
std::vector<std::string> ReadAll(const std::vector<std::string>& chunks, bool end = true) {
    LineReader reader;
    std::vector<std::string> lines;
    // Draining after every chunk, not only at the end, checks that a line ending in one chunk
    // comes out at once, and that a line end split across chunks still yields one line.
    auto drain = [&] {
        for (LineReader::Result r = reader.Next(); r.status == Status::Line; r = reader.Next()) lines.push_back(r.line);
    };
    for (const std::string& c : chunks) {
        reader.Append(c);
        drain();
    }
    if (end) {
        reader.EndOfStream();
        drain();
        // After the end and a full drain, End rather than NeedMore shows that no buffered bytes
        // were left unread.
        EXPECT_EQ(reader.Next().status, Status::End);
    }
    return lines;
}

// Writes each code unit low byte first, so u'é' (0x00E9) becomes E9 00. A character outside the
// BMP is already a surrogate pair in the u16string, and each half is written on its own.
std::string Utf16Le(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}
// Writes high byte first, so u'é' becomes 00 E9.
std::string Utf16Be(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}
std::string Utf32(std::u32string_view s, bool bigEndian) {
    std::string out;
    for (char32_t c : s) {
        for (int i = 0; i < 4; ++i) {
            // For 'A' (0x41), big-endian shifts by 24, 16, 8, 0 and gives 00 00 00 41;
            // little-endian shifts by 0, 8, 16, 24 and gives 41 00 00 00.
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            out.push_back(static_cast<char>((c >> shift) & 0xFF));
        }
    }
    return out;
}

// Bom8 is the UTF-8 form of the byte order mark U+FEFF. Fffd is the UTF-8 form of the replacement
// character U+FFFD.
const std::string Bom8 = "\xEF\xBB\xBF";
const std::string Fffd = "\xEF\xBF\xBD";

TEST(LineReader, LineEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    // The split CR LF case checks that an LF arriving in the next chunk after a CR does not start
    // a second, empty line. A CR followed by another CR, or an LF followed by a CR, gives two ends
    // and an empty line between them.
    const std::vector<Case> cases = {
        {"CR LF", {"a\r\nb\r\n"}, {"a", "b"}},
        {"LF", {"a\nb\n"}, {"a", "b"}},
        {"lone CR", {"a\rb\r"}, {"a", "b"}},
        {"CR LF split across chunks", {"a\r", "\nb\r\n"}, {"a", "b"}},
        {"CR at a chunk end, then text", {"a\r", "b\n"}, {"a", "b"}},
        {"CR CR is two line ends", {"a\r\rb"}, {"a", "", "b"}},
        {"LF CR is two line ends", {"a\n\rb"}, {"a", "", "b"}},
        {"empty lines", {"\r\n\n\r"}, {"", "", ""}},
        {"partial last line at the end of the stream", {"a\r\nlast"}, {"a", "last"}},
        {"line split over many chunks", {"{\"c", "md\":", "\"x\"}", "\r", "\n"}, {R"({"cmd":"x"})"}},
        {"empty stream", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAll(c.chunks), c.lines);
    }
}

TEST(LineReader, ALastLineTheEndCutShortIsMarkedUnfinished) {
    // The daemon serves such a request like a whole one; the client never
    // takes such a line for one.
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::pair<std::string, bool>> lines;  // text, unfinished
    };
    // A last line ended by a CR counts as whole, even though an LF could still have followed. A
    // lead byte cut off by the end becomes one U+FFFD, and the line is still flagged unfinished.
    const std::vector<Case> cases = {
        {"cut", {"a\r\n{\"ev", "ent\""}, {{"a", false}, {"{\"event\"", true}}},
        {"whole", {"a\r\nb\r\n"}, {{"a", false}, {"b", false}}},
        {"a CR is an end", {"a\r"}, {{"a", false}}},
        {"only a piece", {"{"}, {{"{", true}}},
        {"a character cut in two", {"a\n\xC3"}, {{"a", false}, {"\xEF\xBF\xBD", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineReader reader;
        for (const std::string& chunk : c.chunks) reader.Append(chunk);
        reader.EndOfStream();
        std::vector<std::pair<std::string, bool>> lines;
        for (LineReader::Result r = reader.Next(); r.status == Status::Line; r = reader.Next())
            lines.emplace_back(r.line, r.unfinished);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(reader.Next().status, Status::End);
    }
}

// The line comes out on the CR alone. The LF that arrives later is swallowed, so NeedMore follows
// instead of an empty line.
TEST(LineReader, ALineIsHandedOutAsSoonAsItsEndArrives) {
    LineReader reader;
    reader.Append("first\r");
    LineReader::Result r = reader.Next();
    ASSERT_EQ(r.status, Status::Line);  // no waiting for a possible LF
    EXPECT_EQ(r.line, "first");
    EXPECT_EQ(reader.Next().status, Status::NeedMore);
    reader.Append("\nsec");
    EXPECT_EQ(reader.Next().status, Status::NeedMore);
    reader.Append("ond\n");
    EXPECT_EQ(reader.Next().line, "second");
}

TEST(LineReader, ByteOrderMarks) {
    // The same text in every encoding. The emoji lies outside the BMP, so it is a surrogate pair
    // in UTF-16 and four bytes in UTF-8.
    const std::u16string text16 = u"{\"cmd\":\"é—😀\"}\r\nnext\n";
    const std::u32string text32 = U"{\"cmd\":\"é—😀\"}\r\nnext\n";
    const std::vector<std::string> expected = {"{\"cmd\":\"é—😀\"}", "next"};
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"UTF-8 without mark", "{\"cmd\":\"é—😀\"}\r\nnext\n"},
        {"UTF-8 mark", Bom8 + "{\"cmd\":\"é—😀\"}\r\nnext\n"},
        {"UTF-16 LE", "\xFF\xFE" + Utf16Le(text16)},
        {"UTF-16 BE", "\xFE\xFF" + Utf16Be(text16)},
        {"UTF-32 LE", std::string("\xFF\xFE\x00\x00", 4) + Utf32(text32, false)},
        {"UTF-32 BE", std::string("\x00\x00\xFE\xFF", 4) + Utf32(text32, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAll({c.bytes}), expected);
        // The same bytes one at a time: the mark and every sequence may be split.
        std::vector<std::string> bytes;
        // One chunk per byte splits every mark and multi-byte sequence at each possible point.
        for (char b : c.bytes) bytes.emplace_back(1, b);
        EXPECT_EQ(ReadAll(bytes), expected);
    }
}

TEST(LineReader, AMarkCountsOnlyAtTheStart) {
    // A mark after the first line stays in the text. Of two marks at the start, only the first is
    // removed and the second stays as text.
    EXPECT_EQ(ReadAll({"a\n" + Bom8 + "b\n"}), (std::vector<std::string>{"a", "\xEF\xBB\xBF" "b"}));
    EXPECT_EQ(ReadAll({Bom8 + Bom8 + "x\n"}), (std::vector<std::string>{"\xEF\xBB\xBFx"}));
}

TEST(LineReader, ShortStreamsThatLookLikeTheStartOfAMark) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // A lone EF or EF BB is taken as broken UTF-8, not as a partial mark, and becomes U+FFFD. A
    // mark with nothing after it yields no lines. FF FE 00 00 counts as a UTF-32 LE mark, not as
    // UTF-16 followed by a NUL. Leading NUL bytes without a full mark stay in the text.
    const std::vector<Case> cases = {
        {"EF alone", "\xEF", {Fffd}},
        {"EF BB alone", "\xEF\xBB", {Fffd}},
        {"UTF-8 mark alone", Bom8, {}},
        {"UTF-16 LE mark then a NUL character", std::string("\xFF\xFE\x00\x00", 4) + std::string("\x41\x00\x00\x00", 4),
         {"A"}},  // read as UTF-32 LE
        {"UTF-16 LE mark and one character", std::string("\xFF\xFE\x41\x00", 4), {"A"}},
        {"NUL bytes without a mark", std::string("\x00\x00\x41\n", 4), {std::string("\x00\x00" "A", 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAll({c.bytes}), c.lines);
    }
}

TEST(LineReader, InvalidSequencesBecomeReplacementCharacters) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string line;
    };
    // Each byte that cannot start or continue a valid sequence becomes its own U+FFFD, which is
    // why the overlong form gives two and the surrogate three. A valid prefix cut short, such as
    // E2 80 before 'z', gives one.
    const std::vector<Case> cases = {
        {"stray continuation byte", "a\x80z", "a" + Fffd + "z"},
        {"overlong two-byte form", "\xC0\xAF", Fffd + Fffd},
        {"truncated three-byte sequence then ASCII", "\xE2\x80z", Fffd + "z"},
        {"encoded surrogate", "\xED\xA0\x80", Fffd + Fffd + Fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", Fffd + Fffd + Fffd + Fffd},
        {"F5 lead byte", "\xF5z", Fffd + "z"},
        {"truncated at the end of the stream", "ok\xF0\x9F\x98", "ok" + Fffd},
        {"line end inside a broken sequence", "\xE2\x80\nz", Fffd},
        {"UTF-16 lone high surrogate", "\xFF\xFE" + Utf16Le(u"a") + std::string("\x00\xD8", 2) + Utf16Le(u"b"),
         "a" + Fffd + "b"},
        {"UTF-16 lone low surrogate", "\xFF\xFE" + std::string("\x00\xDC", 2) + Utf16Le(u"b"), Fffd + "b"},
        {"UTF-16 odd byte at the end", "\xFF\xFE" + Utf16Le(u"ab") + "\x41", "ab" + Fffd},
        {"UTF-16 high surrogate at the end", "\xFF\xFE" + Utf16Le(u"a") + std::string("\x3D\xD8", 2), "a" + Fffd},
        {"UTF-32 value above U+10FFFF", std::string("\x00\x00\xFE\xFF", 4) + std::string("\x00\x11\x00\x00", 4), Fffd},
        {"UTF-32 surrogate", std::string("\x00\x00\xFE\xFF", 4) + std::string("\x00\x00\xD8\x00", 4), Fffd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = ReadAll({c.bytes});
        // Asserting first keeps lines[0] from indexing an empty vector.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.line);
    }
}

TEST(LineReader, ValidSequencesSplitAcrossChunksAreKept) {
    const std::string text = "é—😀";
    // The text is 2 + 3 + 4 = 9 bytes, so cuts 1 through 8 fall inside each sequence and on each
    // boundary.
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(ReadAll({text.substr(0, cut), text.substr(cut) + "\n"}), std::vector<std::string>{text});
    }
}

TEST(LineReader, TheLengthCap) {
    // The cap is 65536 bytes.
    constexpr std::size_t cap = 64 * 1024;
    {
        LineReader reader;
        reader.Append(std::string(cap, 'a') + "\r\n");
        LineReader::Result r = reader.Next(cap);
        ASSERT_EQ(r.status, Status::Line);  // exactly the cap is fine
        EXPECT_EQ(r.line.size(), cap);
    }
    {
        LineReader reader;
        reader.Append(std::string(cap + 1, 'a') + "\r\n");
        EXPECT_EQ(reader.Next(cap).status, Status::TooLong);
    }
    {
        // Known before the line has ended, so a client cannot make the reader
        // wait for an endless line.
        LineReader reader;
        // Sixteen chunks of 4096 bytes reach exactly the cap, and the seventeenth passes it with
        // no line end in sight.
        for (int i = 0; i < 17; ++i) {
            reader.Append(std::string(4096, 'b'));
            if (reader.Next(cap).status == Status::TooLong) break;
        }
        // TooLong keeps being reported once it has been reached.
        EXPECT_EQ(reader.Next(cap).status, Status::TooLong);
    }
    {
        // The cap counts UTF-8 bytes of the decoded line: a UTF-16 line of
        // 40000 'é' is 80000 UTF-8 bytes.
        LineReader reader;
        // Each 'é' decodes to two UTF-8 bytes, so 40000 of them give 80000 bytes, past the 65536
        // cap.
        reader.Append("\xFF\xFE" + Utf16Le(std::u16string(40000, u'é')) + Utf16Le(u"\n"));
        EXPECT_EQ(reader.Next(cap).status, Status::TooLong);
    }
    {
        // A short line before the long one is still handed out.
        LineReader reader;
        // The long run of 'c' has no line end, so it can only be refused for its length after
        // "short" has been handed out.
        reader.Append("short\n" + std::string(cap + 10, 'c'));
        EXPECT_EQ(reader.Next(cap).line, "short");
        EXPECT_EQ(reader.Next(cap).status, Status::TooLong);
    }
}

}  // namespace
}  // namespace Sorvan::Protocol

// Seeded mutations of valid request and reply texts: the reader must never
// crash or read out of bounds (the sanitizers watch), must answer every text
// with a record, null or a one-line error, and whatever it reads must write
// back to a text that reads to the same record.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Sorvan.Protocol/LineReader.h"
#include "Sorvan.Protocol/ProtocolJson.h"

namespace Sorvan::Protocol {
namespace {

// Builds the seed texts: requests and replies from the writer plus hand-written forms. The
// writer-made ones carry awkward strings, a null list element, a null workspace and edge values
// such as the largest int32, so mutations start from texts that already reach deep into the
// reader.
std::vector<std::string> Corpus() {
    // The NUL byte is appended as its own std::string because a char-pointer literal would end at
    // it; the rest mixes tab, newline, backslash, quote, markup characters, a control byte and
    // multi-byte UTF-8.
    const std::string odd = std::string("tab\t nl\n \\ \" < > & ' \x01 ") + std::string(1, '\0') + " é — 😀";
    const WindowDto window{65794, 4242, "calc.exe", odd, RectDto{-8, 2147483647, 0, 1024}};
    List<WorkspaceDto> workspaces;
    workspaces.push_back(WorkspaceDto{"bsp+monocle", 1, List<WindowDto>{window, std::nullopt}, List<WindowDto>{}});
    workspaces.push_back(std::nullopt);
    const StateDto state{"0.1.6", true, false,
                         List<MonitorDto>{MonitorDto{R"(\\.\DISPLAY1)", true, RectDto{0, 0, 1920, 1040}, 0, workspaces}}};
    // Every entry is read both as a request and as a reply by the test, so a reply text here is
    // also request input and vice versa.
    std::vector<std::string> texts = {
        ProtocolJsonContext::Write(CommandRequest{"focus", "left"}),
        ProtocolJsonContext::Write(CommandRequest{"state", std::nullopt}),
        ProtocolJsonContext::Write(CommandRequest{odd, odd}),
        ProtocolJsonContext::Write(CommandReply::Success("subscribed")),
        ProtocolJsonContext::Write(CommandReply::Failure("paused — resume first")),
        ProtocolJsonContext::Write(CommandReply{true, std::nullopt, "state", state}),
        // Hand-written forms: spacing, escapes and number spellings a writer never makes.
        R"( { "cmd" : "workspace" , "arg" : "3" } )",
        R"({"cmd":"\u0066ocus","arg":"\ud83d\ude00\/\b\f\n\r\t"})",
        R"({"ok":false,"error":null,"message":"x","state":{"version":"1","paused":false,"dryRun":true,"monitors":[]}})",
        R"(null)",
    };
    return texts;
}

// The bytes are JSON structure characters, digits, number signs and the letters of the literals,
// so replacements often keep a text close to valid, plus high bytes and a NUL. The NUL is added
// separately for the same reason as in Corpus.
const std::string Alphabet = std::string("{}[]\":,\\/ \t\r\n0123456789-+.eEtrufalsnu\x7F\xC3\xA9\xED\xA0\x80\xFF") +
                             std::string(1, '\0');

// Applies one to three random edits to a copy of the text. Each edit draws a position, a byte from
// Alphabet and one of six operations, so any text, including an empty one, yields a new text.
std::string Mutate(std::string text, std::mt19937& rng) {
    // Gives a uniform index in 0..n-1; n must be at least 1, and every caller passes a size known
    // to be nonzero or a constant.
    const auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const int edits = 1 + static_cast<int>(pick(3));
    for (int e = 0; e < edits; ++e) {
        // On an empty text the position is 0, so insert and truncate still work, while replace,
        // delete and swap skip the edit.
        const std::size_t at = text.empty() ? 0 : pick(text.size());
        const char c = Alphabet[pick(Alphabet.size())];
        switch (pick(6)) {
            case 0:  // replace
                if (!text.empty()) text[at] = c;
                break;
            case 1:  // insert
                // The position is below the size, so an insert never lands after the last byte.
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                break;
            case 2:  // delete
                if (!text.empty()) text.erase(at, 1);
                break;
            case 3:  // truncate
                // Since at is below the size, a non-empty text always loses at least its last
                // byte; for example, a 10-byte text with at 4 keeps bytes 0..3.
                text.resize(at);
                break;
            case 4: {  // repeat a slice
                // The slice is capped at the bytes left after at, so a text of size 10 with at 8
                // repeats at most 2 bytes; on an empty text len is 0 and nothing changes.
                const std::size_t len = std::min<std::size_t>(text.size() - at, 1 + pick(12));
                text.insert(at, text.substr(at, len));
                break;
            }
            case 5:  // swap two bytes
                if (!text.empty()) std::swap(text[at], text[pick(text.size())]);
                break;
        }
    }
    return text;
}

// Reads one text with the given reader and checks the result's shape. A record must write back to
// a text that reads to an equal record, and writing that record again must give the same bytes.
// records counts the texts that read to a record, so the test can see that the write-back half
// ran.
template <class T, class ReadFn>
void CheckOne(const std::string& text, ReadFn read, int& records, const std::string& origin) {
    const ReadResult<T> first = read(text);
    switch (first.status) {
        case ReadResult<T>::Status::Invalid:
            EXPECT_FALSE(first.value.has_value()) << origin;
            EXPECT_FALSE(first.error.empty()) << origin;
            // Only a newline is forbidden here; the second test's check also forbids a carriage
            // return.
            EXPECT_EQ(first.error.find('\n'), std::string::npos) << origin << ": " << first.error;
            return;
        case ReadResult<T>::Status::Null:
            EXPECT_FALSE(first.value.has_value()) << origin;
            return;
        case ReadResult<T>::Status::Record:
            break;
    }
    // ASSERT only returns from this helper, so the test calls HasFatalFailure afterwards to stop
    // its loop.
    ASSERT_TRUE(first.value.has_value()) << origin;
    ++records;
    const std::string written = ProtocolJsonContext::Write(*first.value);
    const ReadResult<T> again = read(written);
    ASSERT_EQ(again.status, ReadResult<T>::Status::Record) << origin << "\nwritten: " << written << "\n" << again.error;
    EXPECT_EQ(*again.value, *first.value) << origin << "\nwritten: " << written;
    // Comparing the second writing with the first shows that writing is a fixed point after one
    // read: a text the writer produced reads and writes unchanged.
    EXPECT_EQ(ProtocolJsonContext::Write(*again.value), written) << origin;
}

// Four fixed seeds, 1500 texts each, so a failure is reproducible from the seed and case number in
// origin. The base text cycles through the corpus by index.
TEST(ProtocolFuzz, MutatedTextsAreReadSafelyAndWhatReadsWritesBackTheSame) {
    const std::vector<std::string> corpus = Corpus();
    int requests = 0;
    int replies = 0;
    for (std::uint32_t seed : {1u, 7u, 42u, 1234u}) {
        std::mt19937 rng(seed);
        for (int i = 0; i < 1500; ++i) {
            const std::string& base = corpus[i % corpus.size()];
            const std::string text = Mutate(base, rng);
            const std::string origin = "seed " + std::to_string(seed) + " case " + std::to_string(i);
            CheckOne<CommandRequest>(text, &ProtocolJsonContext::ReadRequest, requests, origin);
            CheckOne<CommandReply>(text, &ProtocolJsonContext::ReadReply, replies, origin);
            // Ends the test at the first fatal failure inside CheckOne rather than reporting
            // thousands of follow-on errors.
            if (HasFatalFailure()) return;
        }
    }
    // Mutations that keep a text valid must have happened, or the write-back
    // half checked nothing.
    EXPECT_GT(requests, 100);
    // With the corpus sizes used here, the 6000 mutated texts must give more than 100 records for
    // each reader.
    EXPECT_GT(replies, 100);
}

// Below, edits that insert whole fragments (escapes, UTF-8 pieces, member
// names, deep nesting) rather than single bytes, random byte soups, and the
// line decoder under any chunking of the stream.
class Mutator {
public:
    // The seed fixes the whole sequence of edits and picks, so each run of a test using one
    // Mutator is deterministic.
    explicit Mutator(std::uint32_t seed) : rng_(seed) {}

    // The modulo means n must be nonzero; Pick(0) would divide by zero.
    std::uint32_t Pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

    // One to four random edits of the text.
    std::string Mutate(std::string text) {
        const std::uint32_t edits = 1 + Pick(4);
        for (std::uint32_t i = 0; i < edits; ++i) Edit(text);
        return text;
    }

private:
    // Makes one edit at a position in 0..size, so inserts can also land after the last byte. It
    // flips a bit, truncates, cuts up to 11 bytes, inserts a fragment (two of six choices, so the
    // most likely edit) or inserts deep nesting.
    void Edit(std::string& text) {
        // Fragments mix JSON punctuation, escape starts and surrogate escapes, literals, number
        // spellings JSON refuses, partial and ill-formed UTF-8 byte runs, a NUL, whitespace and
        // known member names. This lets one edit change meaning rather than only one byte.
        static const std::vector<std::string> fragments = {
            "\"",       "\\",       "{",         "}",          "[",           "]",     ",",    ":",
            "\\u",      "\\ud800",  "\\udc00",   "\\ud83d\\ude00", "\\u00e9", "\\x",   "\\/",  "null",
            "true",     "1e999",    "-0",        "0x10",       "\xC3",        "\xE2\x82", "\xF0\x9F\x98",
            "\xFF",     "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF", "\xEF\xBB\xBF", std::string(1, '\0'),
            "\n",       "\r",       "\t",        " ",          "\"cmd\":",    "\"arg\":", "\"ok\":", "\"state\":",
        };
        const std::size_t at = text.empty() ? 0 : Pick(static_cast<std::uint32_t>(text.size() + 1));
        switch (Pick(6)) {
            case 0:  // flip one bit
                // at can equal the size, so the index is reduced modulo the size. One bit of the
                // chosen byte is XORed, giving 8 possible flips.
                if (!text.empty()) text[at % text.size()] ^= static_cast<char>(1u << Pick(8));
                break;
            case 1:  // truncate
                text.resize(at);
                break;
            case 2:  // cut a stretch out
                // erase clamps a count that runs past the end; Pick(12) can be 0, which leaves the
                // text unchanged.
                text.erase(at, Pick(12));
                break;
            case 3:
            case 4:
                text.insert(at, fragments[Pick(static_cast<std::uint32_t>(fragments.size()))]);
                break;
            // Opens 1 to 200 levels of either objects (each level a member "a") or arrays at the
            // position, and only half the time adds the matching closers, so both balanced and
            // unclosed nesting are produced.
            default: {  // deep nesting
                const std::size_t depth = 1 + Pick(200);
                const bool object = Pick(2) == 0;
                std::string open, close;
                for (std::size_t i = 0; i < depth; ++i) {
                    open += object ? "{\"a\":" : "[";
                    close += object ? "}" : "]";
                }
                text.insert(at, open + (Pick(2) ? close : std::string()));
                break;
            }
        }
    }

    std::mt19937 rng_;
};

// A smaller state than Corpus uses: one monitor with a tiled workspace holding one window, a
// floating window with negative and zero sizes and non-ASCII text, and an empty second workspace.
StateDto SmallState() {
    List<WorkspaceDto> workspaces;
    workspaces.push_back(WorkspaceDto{"bsp+monocle", 1,
                                      List<WindowDto>{WindowDto{65794, 4242, "editor.exe", "report — draft \"v2\"",
                                                                RectDto{8, 8, 948, 1024}}},
                                      List<WindowDto>{WindowDto{-1, 0, "", "é😀", RectDto{-5, 0, 0, 7}}}});
    workspaces.push_back(WorkspaceDto{"columns", 0, List<WindowDto>{}, List<WindowDto>{}});
    return StateDto{"0.1.6", false, true,
                    List<MonitorDto>{MonitorDto{R"(\\.\DISPLAY1)", true, RectDto{0, 0, 1920, 1040}, 0, workspaces}}};
}

// Writer-made requests, including an empty command and an argument with escapes and UTF-8, then
// hand-written forms: reordered members with spacing, a null argument, and escaped names and
// surrogate pairs.
std::vector<std::string> RequestCorpus() {
    std::vector<std::string> corpus;
    for (const CommandRequest& r : std::vector<CommandRequest>{
             {"focus", "left"}, {"state", std::nullopt}, {"reserve", "0 10 20 30 40"}, {"", "tab\t \\ \" é 😀"}}) {
        corpus.push_back(ProtocolJsonContext::Write(r));
    }
    corpus.push_back(R"(  { "arg" : "2" , "cmd" : "workspace" }  )");
    corpus.push_back(R"({"cmd":"send","arg":null})");
    corpus.push_back(R"({"cmd":"\u0066ocus","arg":"\ud83d\ude00"})");
    return corpus;
}

// The writer's forms of success, failure, a state-only reply and a default-constructed reply, plus
// a hand-written spaced failure.
std::vector<std::string> ReplyCorpus() {
    std::vector<std::string> corpus;
    for (const CommandReply& r :
         std::vector<CommandReply>{CommandReply::Success("retiled"), CommandReply::Failure("paused — resume first"),
                                   CommandReply{true, std::nullopt, std::nullopt, SmallState()}, CommandReply{}}) {
        corpus.push_back(ProtocolJsonContext::Write(r));
    }
    corpus.push_back(R"({ "ok" : false , "error" : "workspace must be 1..9" })");
    return corpus;
}

// Reading a record, writing it and reading that again gives the same record,
// and the second writing is the first one.
template <class T, class Read>
std::string RoundTripProblem(const std::string& text, Read read) {
    // Returns an empty string when the result is sound and a one-line description otherwise, so
    // callers can ASSERT_EQ against "" and see the problem in the failure message.
    const ReadResult<T> r = read(text);
    switch (r.status) {
        case ReadResult<T>::Status::Invalid:
            if (r.error.empty()) return "an invalid text without an error";
            if (r.error.find_first_of("\r\n") != std::string::npos) return "an error of more than one line: " + r.error;
            return {};
        case ReadResult<T>::Status::Null:
            if (r.value) return "null with a record";
            return {};
        case ReadResult<T>::Status::Record: {
            if (!r.value) return "a record status without a record";
            const std::string written = ProtocolJsonContext::Write(*r.value);
            const ReadResult<T> back = read(written);
            if (back.status != ReadResult<T>::Status::Record || !back.value)
                return "its own writing does not read: " + written + " (" + back.error + ")";
            if (!(*back.value == *r.value)) return "its own writing reads to another record: " + written;
            if (ProtocolJsonContext::Write(*back.value) != written) return "a second writing differs: " + written;
            return {};
        }
    }
    // Reached only if status holds a value outside the three enumerators.
    return "unknown status";
}

// Renders bytes for failure messages: printable ASCII stays, anything else and the backslash
// itself become \xHH. Escaping the backslash keeps the output unambiguous; for example, a newline
// becomes \x0A and a backslash \x5C.
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            static const char* const hex = "0123456789ABCDEF";
            out += "\\x";
            // The high nibble picks the first digit and the low nibble the second, so byte 0xC3
            // gives "C" then "3".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Three seeds times 2000 texts, alternating between mutated requests and mutated replies. Both
// readers must pass RoundTripProblem on every text, and tallies confirm the mutations leave a mix
// of readable and broken texts.
TEST(ProtocolFuzz, FragmentsOfEscapesUtf8AndNestingReadSafelyAndRoundTrip) {
    const auto readRequest = [](const std::string& t) { return ProtocolJsonContext::ReadRequest(t); };
    const auto readReply = [](const std::string& t) { return ProtocolJsonContext::ReadReply(t); };
    struct Tally {
        int records = 0, invalid = 0;
    } requests, replies;
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        Mutator m(seed);
        const std::vector<std::string> requestCorpus = RequestCorpus();
        const std::vector<std::string> replyCorpus = ReplyCorpus();
        for (int i = 0; i < 2000; ++i) {
            const bool asRequest = i % 2 == 0;
            const std::vector<std::string>& corpus = asRequest ? requestCorpus : replyCorpus;
            // The corpus entry is chosen by the same Mutator that then edits it, so the seed fixes
            // both.
            const std::string text = m.Mutate(corpus[m.Pick(static_cast<std::uint32_t>(corpus.size()))]);
            // Both readers see every text: a reply read as a request is just another input.
            const std::string a = RoundTripProblem<CommandRequest>(text, readRequest);
            const std::string b = RoundTripProblem<CommandReply>(text, readReply);
            ASSERT_EQ(a, "") << "request reader, seed " << seed << ", input " << Printable(text);
            ASSERT_EQ(b, "") << "reply reader, seed " << seed << ", input " << Printable(text);
            const auto r = ProtocolJsonContext::ReadRequest(text);
            (r.status == ReadResult<CommandRequest>::Status::Record ? requests.records : requests.invalid) += 1;
            const auto p = ProtocolJsonContext::ReadReply(text);
            (p.status == ReadResult<CommandReply>::Status::Record ? replies.records : replies.invalid) += 1;
        }
    }
    // The mutations are mild enough to keep some texts valid and harsh enough to break most.
    EXPECT_GT(requests.records, 100);
    // Each reader sees 6000 texts here, so more than 1000 non-records means the edits break a real
    // share of them.
    EXPECT_GT(requests.invalid, 1000);
    EXPECT_GT(replies.records, 100);
    EXPECT_GT(replies.invalid, 1000);
}

// Random texts of 0 to 39 bytes from a JSON-like alphabet, including the empty text, must pass
// RoundTripProblem for both readers. Very deep nesting must then read as Invalid.
TEST(ProtocolFuzz, RandomBytesNeverCrashTheReaders) {
    const auto readRequest = [](const std::string& t) { return ProtocolJsonContext::ReadRequest(t); };
    const auto readReply = [](const std::string& t) { return ProtocolJsonContext::ReadReply(t); };
    Mutator m(7);
    const std::string alphabet = "{}[]\":,\\u0123456789abcdefnulltrue -+.eE \t\r\n\x80\xC3\xFF";
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const std::uint32_t n = m.Pick(40);
        for (std::uint32_t k = 0; k < n; ++k) text += alphabet[m.Pick(static_cast<std::uint32_t>(alphabet.size()))];
        ASSERT_EQ(RoundTripProblem<CommandRequest>(text, readRequest), "") << Printable(text);
        ASSERT_EQ(RoundTripProblem<CommandReply>(text, readReply), "") << Printable(text);
    }
    // Nesting far beyond any limit, closed and unclosed.
    for (const std::string& unit : {std::string("["), std::string("{\"a\":")}) {
        std::string deep;
        for (int i = 0; i < 100000; ++i) deep += unit;
        EXPECT_EQ(ProtocolJsonContext::ReadRequest(deep).status, ReadResult<CommandRequest>::Status::Invalid);
        // The same deep run is placed under a reply's state member, so the depth check is also met
        // through the reply's record structure.
        EXPECT_EQ(ProtocolJsonContext::ReadReply("{\"ok\":true,\"state\":" + deep).status,
                  ReadResult<CommandReply>::Status::Invalid);
    }
}

// Checks well-formed UTF-8: lead bytes set the length, each continuation must match 10xxxxxx, and
// the decoded value must not be overlong, a surrogate or above 0x10FFFF. For example, ED A0 80
// gives cp 0xD, then 0x360, then 0xD800, and is refused as a surrogate.
bool IsValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the string is ill-formed, so this also rejects
        // truncated text.
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The smallest value each length may encode; anything lower is an overlong form, such as
        // C0 AF decoding to 0x2F with two bytes.
        const std::uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Feeds bytes to a fresh LineReader either all at once or in chunks of 1 to 7 bytes, draining
// complete lines after every Append. EndOfStream and a last drain collect a final line that has no
// line ending.
std::vector<std::string> LinesOf(const std::string& bytes, Mutator& chunking, bool oneChunk) {
    LineReader reader;
    std::vector<std::string> lines;
    const auto drain = [&] {
        for (;;) {
            LineReader::Result r = reader.Next();
            // Any status other than Line, such as waiting for more bytes, stops this drain until
            // the next Append.
            if (r.status != LineReader::Status::Line) break;
            lines.push_back(std::move(r.line));
        }
    };
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t n = oneChunk ? bytes.size() : 1 + chunking.Pick(7);
        // substr clamps a chunk that runs past the end, and at may then pass the size, which ends
        // the loop.
        reader.Append(std::string_view(bytes).substr(at, n));
        at += n;
        drain();
    }
    reader.EndOfStream();
    drain();
    return lines;
}

// Builds streams from an optional leading byte sequence plus one to three mutated requests, each
// ended by CRLF (one in three), LF or CR. Decoding whole and in random chunks must give identical
// lines, each valid UTF-8 with no CR or LF left.
TEST(ProtocolFuzz, TheLineDecoderGivesTheSameValidLinesInAnyChunking) {
    Mutator m(11);
    const std::vector<std::string> starts = {
        "", "\xEF\xBB\xBF", std::string("\xFF\xFE", 2), std::string("\xFE\xFF", 2),
        std::string("\xFF\xFE\0\0", 4), std::string("\0\0\xFE\xFF", 4),
    };
    const std::vector<std::string> corpus = RequestCorpus();
    for (int i = 0; i < 1500; ++i) {
        std::string bytes = starts[m.Pick(static_cast<std::uint32_t>(starts.size()))];
        const std::uint32_t count = 1 + m.Pick(3);
        for (std::uint32_t k = 0; k < count; ++k) {
            bytes += m.Mutate(corpus[m.Pick(static_cast<std::uint32_t>(corpus.size()))]);
            bytes += m.Pick(3) == 0 ? "\r\n" : m.Pick(2) ? "\n" : "\r";
        }
        const std::vector<std::string> whole = LinesOf(bytes, m, true);
        // The same Mutator drives both building and chunking, so the chunk sizes also follow from
        // seed 11.
        const std::vector<std::string> pieces = LinesOf(bytes, m, false);
        ASSERT_EQ(whole, pieces) << Printable(bytes);
        for (const std::string& line : whole) {
            ASSERT_TRUE(IsValidUtf8(line)) << Printable(line);
            ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos) << Printable(line);
        }
    }
}

}  // namespace
}  // namespace Sorvan::Protocol

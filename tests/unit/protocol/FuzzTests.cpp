// Seeded mutations of valid request and reply texts: the reader must never
// crash or read out of bounds (the sanitizers watch), must answer every text
// with a record, null or a one-line error, and whatever it reads must write
// back to a text that reads to the same record.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Sorvan.Protocol/ProtocolJson.h"

namespace Sorvan::Protocol {
namespace {

std::vector<std::string> Corpus() {
    const std::string odd = std::string("tab\t nl\n \\ \" < > & ' \x01 ") + std::string(1, '\0') + " é — 😀";
    const WindowDto window{65794, 4242, "calc.exe", odd, RectDto{-8, 2147483647, 0, 1024}};
    List<WorkspaceDto> workspaces;
    workspaces.push_back(WorkspaceDto{"bsp+monocle", 1, List<WindowDto>{window, std::nullopt}, List<WindowDto>{}});
    workspaces.push_back(std::nullopt);
    const StateDto state{"0.1.6", true, false,
                         List<MonitorDto>{MonitorDto{R"(\\.\DISPLAY1)", true, RectDto{0, 0, 1920, 1040}, 0, workspaces}}};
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

const std::string Alphabet = std::string("{}[]\":,\\/ \t\r\n0123456789-+.eEtrufalsnu\x7F\xC3\xA9\xED\xA0\x80\xFF") +
                             std::string(1, '\0');

std::string Mutate(std::string text, std::mt19937& rng) {
    const auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const int edits = 1 + static_cast<int>(pick(3));
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = text.empty() ? 0 : pick(text.size());
        const char c = Alphabet[pick(Alphabet.size())];
        switch (pick(6)) {
            case 0:  // replace
                if (!text.empty()) text[at] = c;
                break;
            case 1:  // insert
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                break;
            case 2:  // delete
                if (!text.empty()) text.erase(at, 1);
                break;
            case 3:  // truncate
                text.resize(at);
                break;
            case 4: {  // repeat a slice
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

template <class T, class ReadFn>
void CheckOne(const std::string& text, ReadFn read, int& records, const std::string& origin) {
    const ReadResult<T> first = read(text);
    switch (first.status) {
        case ReadResult<T>::Status::Invalid:
            EXPECT_FALSE(first.value.has_value()) << origin;
            EXPECT_FALSE(first.error.empty()) << origin;
            EXPECT_EQ(first.error.find('\n'), std::string::npos) << origin << ": " << first.error;
            return;
        case ReadResult<T>::Status::Null:
            EXPECT_FALSE(first.value.has_value()) << origin;
            return;
        case ReadResult<T>::Status::Record:
            break;
    }
    ASSERT_TRUE(first.value.has_value()) << origin;
    ++records;
    const std::string written = ProtocolJsonContext::Write(*first.value);
    const ReadResult<T> again = read(written);
    ASSERT_EQ(again.status, ReadResult<T>::Status::Record) << origin << "\nwritten: " << written << "\n" << again.error;
    EXPECT_EQ(*again.value, *first.value) << origin << "\nwritten: " << written;
    EXPECT_EQ(ProtocolJsonContext::Write(*again.value), written) << origin;
}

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
            if (HasFatalFailure()) return;
        }
    }
    // Mutations that keep a text valid must have happened, or the write-back
    // half checked nothing.
    EXPECT_GT(requests, 100);
    EXPECT_GT(replies, 100);
}

}  // namespace
}  // namespace Sorvan::Protocol

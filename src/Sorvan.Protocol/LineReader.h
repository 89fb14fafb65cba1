#pragma once
// Incremental decoding of a pipe's byte stream into UTF-8 lines, shared by the
// daemon's connections and the client. A byte-order mark at the very start of
// the stream selects UTF-8, UTF-16 or UTF-32 (either byte order); without one
// the stream is UTF-8. Invalid sequences decode to U+FFFD. A line ends at
// CR LF, LF or a lone CR; a CR that ends one chunk and an LF that starts the
// next are one line end.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>

namespace Sorvan::Protocol {

class LineReader {
public:
    static constexpr std::size_t Unlimited = std::numeric_limits<std::size_t>::max();

    enum class Status {
        Line,      // a complete line (without its line end)
        NeedMore,  // no complete line yet; feed more bytes
        TooLong,   // the next line exceeds the limit
        End,       // end of stream and nothing left
    };
    struct Result {
        Status status = Status::NeedMore;
        std::string line;
        // The stream ended before this line's end came. The daemon serves a
        // request cut short like a whole one; the client never takes such a line.
        bool unfinished = false;
    };

    // Raw bytes as they arrive, in any chunking.
    void Append(std::string_view bytes);
    // No more bytes will come: a pending incomplete sequence becomes U+FFFD and
    // a partial line becomes the last line, marked unfinished.
    void EndOfStream();
    // Takes the next line. maxBytes caps the UTF-8 length of a line, line end
    // excluded; a longer line gives TooLong (also before it has ended).
    Result Next(std::size_t maxBytes = Unlimited);


private:
    enum class Encoding { Undecided, Utf8, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

    void Decode(bool final);
    void DecodeUtf8(bool final);
    void DecodeUtf16(bool bigEndian, bool final);
    void DecodeUtf32(bool bigEndian, bool final);
    bool DetectEncoding(bool final);
    void Emit(std::uint32_t codePoint);

    Encoding encoding_ = Encoding::Undecided;
    std::string raw_;          // bytes not decoded yet
    std::string current_;      // the line being built, UTF-8
    std::deque<std::string> lines_;
    bool lastUnfinished_ = false;  // the last of lines_ is a partial line the end left
    std::uint32_t highSurrogate_ = 0;  // UTF-16: a high half waiting for its low half
    bool afterCr_ = false;     // the last character was CR: a following LF belongs to it
    bool ended_ = false;
};

}  // namespace Sorvan::Protocol

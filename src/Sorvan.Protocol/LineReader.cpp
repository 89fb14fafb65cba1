/*
 * Turns a byte stream that arrives in chunks into lines of UTF-8 text. Bytes collect in raw_ until
 * DetectEncoding picks the encoding from a byte-order mark, or UTF-8 when there is none. The
 * matching decoder then consumes every complete sequence and leaves an incomplete tail in raw_ for
 * the next Append. Each code point goes to Emit, which builds current_ and moves it into the
 * lines_ queue at a line break. Next hands out the queued lines, and EndOfStream turns leftover
 * bytes into U+FFFD and queues an unterminated last line.
 */
#include "Sorvan.Protocol/LineReader.h"

#include "Sorvan.Text/Utf8.h"

namespace Sorvan::Protocol {
namespace {

constexpr std::uint32_t Replacement = 0xFFFD;

// Reads the byte as unsigned, so bytes above 0x7F compare as 128 to 255 rather than as negative
// values.
std::uint8_t Byte(const std::string& s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// True only for a strict prefix, so an empty buffer counts as the start of every mark.
bool IsPrefixOf(const std::string& bytes, std::string_view mark) {
    return bytes.size() < mark.size() && std::string_view(bytes) == mark.substr(0, bytes.size());
}

}  // namespace

void LineReader::Append(std::string_view bytes) {
    // Once EndOfStream has run, further bytes are ignored.
    if (ended_ || bytes.empty()) return;
    raw_.append(bytes);
    Decode(false);
}

void LineReader::EndOfStream() {
    if (ended_) return;
    Decode(true);
    ended_ = true;
    // A stream that ended right after a line break leaves current_ empty, so no extra empty line
    // is added. Otherwise the tail is queued and flagged as unfinished.
    if (!current_.empty()) {
        lines_.push_back(std::move(current_));
        current_.clear();
        lastUnfinished_ = true;
    }
}

LineReader::Result LineReader::Next(std::size_t maxBytes) {
    if (!lines_.empty()) {
        // An over-long line is not removed, so the same front line keeps yielding TooLong until
        // the caller asks with a larger maxBytes.
        if (lines_.front().size() > maxBytes) return {Status::TooLong, {}};
        // The unfinished flag applies only to the last queued line, as nothing is queued after
        // EndOfStream.
        Result r{Status::Line, std::move(lines_.front()), lastUnfinished_ && lines_.size() == 1};
        lines_.pop_front();
        return r;
    }
    // A line still growing past maxBytes is reported before its break arrives, so an endless line
    // can be refused early.
    if (current_.size() > maxBytes) return {Status::TooLong, {}};
    if (ended_) return {Status::End, {}};
    return {Status::NeedMore, {}};
}

bool LineReader::DetectEncoding(bool final) {
    static constexpr std::string_view utf8Bom{"\xEF\xBB\xBF", 3};
    static constexpr std::string_view utf16BeBom{"\xFE\xFF", 2};
    static constexpr std::string_view utf32LeBom{"\xFF\xFE\x00\x00", 4};
    static constexpr std::string_view utf32BeBom{"\x00\x00\xFE\xFF", 4};
    const std::string_view head(raw_);

    // Wait while the bytes so far could still be the start of a mark.
    if (!final && (IsPrefixOf(raw_, utf8Bom) || IsPrefixOf(raw_, utf16BeBom) || IsPrefixOf(raw_, utf32LeBom) ||
                   IsPrefixOf(raw_, utf32BeBom)))
        return false;

    std::size_t skip = 0;
    // UTF-32LE is tested before UTF-16LE because its mark begins with the UTF-16LE one. FF FE 00
    // 00 means UTF-32LE, and FF FE followed by anything else means UTF-16LE. FF FE alone makes the
    // reader wait for more bytes unless final is set.
    if (head.starts_with(utf32LeBom)) {
        encoding_ = Encoding::Utf32Le;
        skip = 4;
    } else if (head.starts_with(utf32BeBom)) {
        encoding_ = Encoding::Utf32Be;
        skip = 4;
    } else if (head.starts_with(utf8Bom)) {
        encoding_ = Encoding::Utf8;
        skip = 3;
    } else if (head.starts_with(utf16BeBom)) {
        encoding_ = Encoding::Utf16Be;
        skip = 2;
    } else if (head.starts_with(std::string_view("\xFF\xFE", 2))) {
        encoding_ = Encoding::Utf16Le;
        skip = 2;
    } else {
        encoding_ = Encoding::Utf8;
    }
    // Only the mark itself is removed; the rest stays in raw_ for the decoder.
    raw_.erase(0, skip);
    return true;
}

void LineReader::Decode(bool final) {
    // Until the encoding is decided, nothing is decoded and all bytes stay in raw_.
    if (encoding_ == Encoding::Undecided && !DetectEncoding(final)) return;
    switch (encoding_) {
        case Encoding::Utf8: DecodeUtf8(final); break;
        case Encoding::Utf16Le: DecodeUtf16(false, final); break;
        case Encoding::Utf16Be: DecodeUtf16(true, final); break;
        case Encoding::Utf32Le: DecodeUtf32(false, final); break;
        case Encoding::Utf32Be: DecodeUtf32(true, final); break;
        case Encoding::Undecided: break;
    }
}

void LineReader::DecodeUtf8(bool final) {
    std::size_t i = 0;
    const std::size_t n = raw_.size();
    while (i < n) {
        const std::uint8_t b0 = Byte(raw_, i);
        if (b0 < 0x80) {
            Emit(b0);
            ++i;
            continue;
        }
        std::size_t need;
        std::uint32_t cp;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        // C0, C1 and F5 to FF can never start a well-formed sequence. They and stray continuation
        // bytes fall to the last branch, one U+FFFD each.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;   // no overlong forms
            if (b0 == 0xED) hi = 0x9F;   // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
        } else {
            Emit(Replacement);
            ++i;
            continue;
        }
        // Take continuation bytes; a byte out of range ends the maximal
        // subpart, which becomes one U+FFFD, and is decoded afresh.
        std::size_t got = 0;
        bool broken = false;
        while (got < need) {
            const std::size_t at = i + 1 + got;
            if (at >= n) break;
            const std::uint8_t b = Byte(raw_, at);
            const std::uint8_t min = got == 0 ? lo : std::uint8_t{0x80};
            const std::uint8_t max = got == 0 ? hi : std::uint8_t{0xBF};
            if (b < min || b > max) {
                broken = true;
                break;
            }
            // Example: for E2 82 AC, cp starts as 2, becomes 0x82, then 0x20AC.
            cp = (cp << 6) | (b & 0x3F);
            ++got;
        }
        if (got == need) {
            Emit(cp);
            i += 1 + need;
        } else if (broken || final) {
            Emit(Replacement);
            i += 1 + got;
        } else {
            break;  // incomplete at the end of this chunk: wait for the rest
        }
    }
    // Consumed bytes are dropped, and an incomplete tail stays for the next chunk.
    raw_.erase(0, i);
}

void LineReader::DecodeUtf16(bool bigEndian, bool final) {
    std::size_t i = 0;
    const std::size_t n = raw_.size();
    // The loop stops before an odd trailing byte, which stays in raw_ until its partner arrives.
    for (; i + 1 < n; i += 2) {
        const std::uint32_t a = Byte(raw_, i), b = Byte(raw_, i + 1);
        const std::uint32_t unit = bigEndian ? (a << 8) | b : (b << 8) | a;
        // highSurrogate_ carries a high surrogate across chunks. D83D followed by DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600. If no low surrogate follows, U+FFFD is emitted
        // and the current unit is decoded on its own below.
        if (highSurrogate_ != 0) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                Emit(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
                highSurrogate_ = 0;
                continue;
            }
            Emit(Replacement);
            highSurrogate_ = 0;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            highSurrogate_ = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            Emit(Replacement);
        } else {
            Emit(unit);
        }
    }
    raw_.erase(0, i);
    if (final) {
        // A dangling high surrogate, an odd last byte, or both become a single U+FFFD.
        if (highSurrogate_ != 0 || !raw_.empty()) Emit(Replacement);
        highSurrogate_ = 0;
        raw_.clear();
    }
}

void LineReader::DecodeUtf32(bool bigEndian, bool final) {
    std::size_t i = 0;
    const std::size_t n = raw_.size();
    for (; i + 3 < n; i += 4) {
        const std::uint32_t b0 = Byte(raw_, i), b1 = Byte(raw_, i + 1), b2 = Byte(raw_, i + 2), b3 = Byte(raw_, i + 3);
        const std::uint32_t cp = bigEndian ? (b0 << 24) | (b1 << 16) | (b2 << 8) | b3
                                           : (b3 << 24) | (b2 << 16) | (b1 << 8) | b0;
        Emit(cp);  // surrogates and values above U+10FFFF become U+FFFD on output
    }
    raw_.erase(0, i);
    // One to three leftover bytes at the end of the stream become one U+FFFD.
    if (final && !raw_.empty()) {
        Emit(Replacement);
        raw_.clear();
    }
}

void LineReader::Emit(std::uint32_t cp) {
    // afterCr_ survives between chunks, so a CR LF split across two Appends still counts as one
    // break.
    if (afterCr_) {
        afterCr_ = false;
        if (cp == '\n') return;
    }
    // CR, LF and CR LF each end a line. "a\r\nb\nc" queues "a" and "b" and leaves "c" in current_.
    // LF followed by CR gives two breaks, the second ending an empty line.
    if (cp == '\r' || cp == '\n') {
        afterCr_ = cp == '\r';
        lines_.push_back(std::move(current_));
        current_.clear();
        return;
    }
    Utf8::AppendUtf8(current_, static_cast<char32_t>(cp));
}

}  // namespace Sorvan::Protocol

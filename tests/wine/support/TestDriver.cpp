/*
 * Talks to the test driver program over a line protocol: each method formats one command, writes
 * it with a newline to the driver's standard input and reads one answer line from its standard
 * output. Command keeps consumed_ as the offset of output already taken and late_ as the count of
 * answers still owed to timed-out commands, so a late answer is skipped instead of being taken for
 * the next command. Ok accepts "ok" or "ok ...", and Open and Query parse the text after "ok " out
 * of last_.
 */
#include "support/TestDriver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/Paths.h"

namespace Sorvan::WineTest {

std::string HandleText(HWND h) {
    char buf[32];
    // The pointer value is printed with at least eight upper-case hex digits: 0x1A2B gives
    // "0x00001A2B"; wider values print in full.
    std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
    return buf;
}

TestDriver::TestDriver() {
    // Commands sent after a failed start fail at WriteInput, and last_ keeps the reason.
    if (!process_.Start(BinPath(L"sorvan-test-driver.exe"), {}))
        last_ = "could not start sorvan-test-driver.exe (" + std::to_string(process_.StartError()) + ")";
}

TestDriver::~TestDriver() {
    // Quit waits up to 10 s for the driver to exit; Stop then terminates it if it still runs.
    if (process_.Running()) Quit();
    process_.Stop();
}

bool TestDriver::Started() const { return process_.Pid() != 0; }
DWORD TestDriver::Pid() const { return process_.Pid(); }
BackgroundProcess& TestDriver::Process() { return process_; }

// Command clears the flag, so it applies to the next command only.
TestDriver& TestDriver::Quiet() {
    quiet_ = true;
    return *this;
}

std::string TestDriver::State() const {
    if (process_.Running()) return "the driver still runs";
    std::string text = "the driver ended with exit code " + std::to_string(process_.ExitCode());
    const std::string err = process_.Error();
    if (!err.empty()) text += "; its standard error:\n" + err;
    return text;
}

std::string TestDriver::Command(const std::string& line, std::chrono::milliseconds timeout) {
    // The "quiet " prefix is part of the line the driver reads.
    std::string sent = quiet_ ? "quiet " + line : line;
    quiet_ = false;
    last_.clear();
    // The write fails when the driver never started or has ended.
    if (!process_.WriteInput(sent + "\n")) {
        last_ = "(no answer to '" + sent + "': " + (Started() ? State() : "the driver did not start") + ")";
        return "";
    }
    // Answers that came too late for earlier commands are skipped first.
    size_t from = consumed_, end = std::string::npos;
    // Each time output grows, the scan restarts at consumed_ and passes late_ whole lines. With
    // consumed_ = 10, late_ = 1 and "ok\nok 1\n" from offset 10, the newline at 12 is skipped,
    // from = 13, end = 17, and the answer is "ok 1".
    process_.WaitForOutput(
        [&](const std::string& out) {
            from = consumed_;
            for (size_t skip = late_;; --skip) {
                end = out.find('\n', from);
                if (end == std::string::npos) return false;
                // Returning at zero before the decrement keeps skip from wrapping.
                if (skip == 0) return true;
                from = end + 1;
            }
        },
        timeout);
    if (end == std::string::npos) {
        // This command's answer may still come; counting it in late_ makes the next command skip
        // it.
        ++late_;
        last_ = "(no answer in time to '" + sent + "'; " + State() + ")";
        return "";
    }
    // Output only grows, so the offsets found by the predicate are still valid in this later copy.
    std::string out = process_.Output();
    last_ = out.substr(from, end - from);
    consumed_ = end + 1;
    // consumed_ now lies past every late answer, so none are owed.
    late_ = 0;
    return last_;
}

bool TestDriver::Ok(const std::string& line) {
    std::string a = Command(line);
    // A prefix match on "ok ", so "ok 0x..." counts while an "err ..." answer does not.
    return a == "ok" || a.rfind("ok ", 0) == 0;
}

namespace {
std::string H(HWND h) { return HandleText(h); }
std::string N(long long v) { return std::to_string(v); }
}  // namespace

HWND TestDriver::Open(const WindowSpec& s) {
    char bits[64];
    // Styles go out in hex here, unlike SetStyle's decimal.
    std::snprintf(bits, sizeof bits, " style=0x%08lX exstyle=0x%08lX", static_cast<unsigned long>(s.style),
                  static_cast<unsigned long>(s.exStyle));
    std::string line = "open";
    if (!s.className.empty()) line += " class=" + s.className;
    line += bits;
    line += " x=" + N(s.x) + " y=" + N(s.y) + " w=" + N(s.w) + " h=" + N(s.h);
    if (!s.visible) line += " hidden";
    if (!s.activate) line += " noactivate";
    // The title goes last and unquoted.
    line += " title=" + s.title;
    if (!Ok(line)) return nullptr;
    // The handle is read as hex from after "ok ", the first three characters.
    unsigned long long v = std::strtoull(last_.c_str() + 3, nullptr, 16);
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
}

bool TestDriver::Move(HWND h, int x, int y, int w, int height) {
    return Ok("move " + H(h) + " " + N(x) + " " + N(y) + " " + N(w) + " " + N(height));
}
bool TestDriver::Show(HWND h, int showCommand) { return Ok("show " + H(h) + " " + N(showCommand)); }
bool TestDriver::Hide(HWND h) { return Ok("hide " + H(h)); }
bool TestDriver::Minimize(HWND h) { return Ok("minimize " + H(h)); }
bool TestDriver::Maximize(HWND h) { return Ok("maximize " + H(h)); }
bool TestDriver::Restore(HWND h) { return Ok("restore " + H(h)); }
bool TestDriver::Destroy(HWND h) { return Ok("destroy " + H(h)); }
bool TestDriver::Retitle(HWND h, const std::string& title) { return Ok("title " + H(h) + " " + title); }
// Only "ok 1" counts; "ok 0" is false.
bool TestDriver::Foreground(HWND h) { return Command("foreground " + H(h)) == "ok 1"; }
bool TestDriver::SetStyle(HWND h, DWORD style, std::optional<DWORD> exStyle) {
    std::string line = "style " + H(h);
    line += ' ';
    line += N(style);
    if (exStyle) {
        line += ' ';
        line += N(*exStyle);
    }
    return Ok(line);
}
bool TestDriver::Announce(HWND h, DWORD event, LONG objectId, LONG childId) {
    return Ok("event " + H(h) + " " + N(event) + " " + N(objectId) + " " + N(childId));
}
bool TestDriver::DragStart(HWND h) { return Ok("dragstart " + H(h)); }
bool TestDriver::DragEnd(HWND h) { return Ok("dragend " + H(h)); }
bool TestDriver::SetCursor(int x, int y) { return Ok("cursor " + N(x) + " " + N(y)); }
bool TestDriver::Drag(HWND h, int x, int y, int w, int height, std::optional<POINT> drop) {
    std::string line = "drag " + H(h) + " " + N(x) + " " + N(y) + " " + N(w) + " " + N(height);
    if (drop) {
        // Appended piece by piece: " " + temporary trips a false -Wrestrict in GCC 12.
        line += ' ';
        line += N(drop->x);
        line += ' ';
        line += N(drop->y);
    }
    return Ok(line);
}
bool TestDriver::SetMinimumSize(HWND h, int w, int height, unsigned lateMs) {
    std::string line = "minsize " + H(h) + " " + N(w) + " " + N(height);
    // The delay is sent only when it is not zero.
    if (lateMs > 0) {
        line += ' ';
        line += N(lateMs);
    }
    return Ok(line);
}
bool TestDriver::Freeze(unsigned ms) { return Ok("freeze " + N(ms)); }
bool TestDriver::StallAfterHides(unsigned hides, unsigned ms) { return Ok("stall " + N(hides) + " " + N(ms)); }
bool TestDriver::Thaw() { return Ok("thaw"); }
bool TestDriver::Ping() { return Ok("ping"); }

std::optional<WindowState> TestDriver::Query(HWND h) {
    if (!Ok("query " + H(h))) return std::nullopt;
    WindowState st;
    // Parses "key=value" tokens separated by blanks. "ok exists=1 x=10 y=20 w=300 h=200 title=A b"
    // gives rect {10, 20, 310, 220} and title "A b".
    std::string_view rest = std::string_view(last_).substr(3);
    long long x = 0, y = 0, w = 0, hh = 0;
    while (!rest.empty()) {
        size_t eq = rest.find('=');
        // A token without '=' makes the whole answer unreadable.
        if (eq == std::string_view::npos) return std::nullopt;
        std::string key(rest.substr(0, eq));
        rest.remove_prefix(eq + 1);
        if (key == "title") {  // the rest of the line
            // The title takes the rest of the line, blanks and '=' included, so it must come last.
            st.title = std::string(rest);
            break;
        }
        size_t sp = rest.find(' ');
        std::string value(rest.substr(0, sp));
        rest.remove_prefix(sp == std::string_view::npos ? rest.size() : sp + 1);
        // Base 0 reads both "0x..." hex and decimal values; unknown keys are ignored.
        long long v = std::strtoll(value.c_str(), nullptr, 0);
        if (key == "exists") st.exists = v != 0;
        else if (key == "visible") st.visible = v != 0;
        else if (key == "iconic") st.iconic = v != 0;
        else if (key == "zoomed") st.zoomed = v != 0;
        else if (key == "x") x = v;
        else if (key == "y") y = v;
        else if (key == "w") w = v;
        else if (key == "h") hh = v;
        else if (key == "style") st.style = static_cast<DWORD>(v);
        else if (key == "exstyle") st.exStyle = static_cast<DWORD>(v);
    }
    // The driver gives position and size; RECT wants right and bottom, hence x + w and y + h.
    st.rect = RECT{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + w), static_cast<LONG>(y + hh)};
    return st;
}

long TestDriver::Quit(int code) {
    // -1 when the driver refused or did not exit within 10 s.
    if (!Ok("quit " + N(code))) return -1;
    if (!process_.WaitForExit(std::chrono::milliseconds(10000))) return -1;
    return static_cast<long>(process_.ExitCode());
}

}  // namespace Sorvan::WineTest

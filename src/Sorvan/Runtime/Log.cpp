#include "Sorvan/Runtime/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <mutex>
#include <string>

#include "Sorvan.Text/VisibleText.h"

namespace Sorvan::Runtime {
namespace {

std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}
LineSink& Sink() {
    static LineSink s;
    return s;
}
TimeSource& Source() {
    static TimeSource s;
    return s;
}

// Lines carry titles, exe and class names, configuration values and system
// messages: their control characters are written in the visible form, so a
// title cannot split a line or forge one.
void Emit(std::string_view raw) {
    const std::string line = Text::VisibleText(raw);
    std::lock_guard lock(LogMutex());
    if (Sink()) {
        Sink()(line);
        return;
    }
    // One write per line so lines from several threads never interleave.
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

std::string FormatTimeOfDay(const TimeOfDay& t) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", t.Hour % 100, t.Minute % 100, t.Second % 100,
                  t.Millisecond % 1000);
    return buf;
}

TimeOfDay LocalTimeOfDay() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &secs);
#else
    localtime_r(&secs, &local);
#endif
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms < 0 ? ms + 1000 : ms)};
}

std::string ExceptionText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown error";
    }
}

void Log(std::string_view message) {
    TimeOfDay t;
    {
        std::lock_guard lock(LogMutex());
        t = Source() ? Source()() : LocalTimeOfDay();
    }
    std::string line = FormatTimeOfDay(t);
    line.push_back(' ');
    line.append(message);
    Emit(line);
}

void LogPlain(std::string_view line) { Emit(line); }

void SetLogSink(LineSink sink) {
    std::lock_guard lock(LogMutex());
    Sink() = std::move(sink);
}

void SetLogTimeSource(TimeSource source) {
    std::lock_guard lock(LogMutex());
    Source() = std::move(source);
}

}  // namespace Sorvan::Runtime

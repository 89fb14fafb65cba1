#pragma once
// Stand-ins for the platform under hovix's portable logic.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Hovix/ConfigWatch.h"
#include "Hovix/HovixConfig.h"
#include "Hovix/Output.h"

namespace HovixTest {

// Records every line; the clock reads a fixed time unless a test sets it.
class RecordingOutput final : public Hovix::Output {
public:
    Hovix::TimeOfDay Now() override { return now; }

    Hovix::TimeOfDay now{9, 5, 7, 42};
    std::vector<std::string> out, err, all;

protected:
    void PutOut(std::string_view line) override {
        std::lock_guard g(lock_);
        out.emplace_back(line);
        all.push_back("out: " + std::string(line));
    }
    void PutErr(std::string_view line) override {
        std::lock_guard g(lock_);
        err.emplace_back(line);
        all.push_back("err: " + std::string(line));
    }

private:
    std::mutex lock_;
};

// Files in memory, keyed by path.
class MemoryFiles final : public Hovix::ConfigFiles {
public:
    std::string DefaultPath() override {
        ++defaultPathCalls;
        return defaultPath;
    }
    bool FileExists(const std::string& path) override { return files.count(path) != 0; }
    ReadResult ReadAll(const std::string& path) override {
        if (readError) return {false, {}, *readError};
        const auto it = files.find(path);
        if (it == files.end()) return {false, {}, "The system cannot find the file specified."};
        return {true, it->second, {}};
    }

    std::string defaultPath = "C:\\Users\\ann\\.config\\hovix\\hovix.json";
    std::map<std::string, std::string> files;
    std::optional<std::string> readError;  // every read fails with it
    int defaultPathCalls = 0;
};

// A one-shot timer on a clock that the test advances.
class FakeTimer final : public Hovix::OneShotTimer {
public:
    explicit FakeTimer(std::function<void()> onExpiry) : onExpiry_(std::move(onExpiry)) {}
    void Restart(std::chrono::milliseconds due) override {
        ++restarts;
        due_ = now_ + due;
    }
    void Stop() override { due_.reset(); }
    // Moves the clock on, firing the timer when its due time is reached.
    void Advance(std::chrono::milliseconds by) {
        now_ += by;
        if (due_ && *due_ <= now_) {
            due_.reset();
            onExpiry_();
        }
    }
    bool Running() const { return due_.has_value(); }
    int restarts = 0;

private:
    std::function<void()> onExpiry_;
    std::chrono::milliseconds now_{0};
    std::optional<std::chrono::milliseconds> due_;
};

}  // namespace HovixTest

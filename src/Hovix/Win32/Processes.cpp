#include "Hovix/Win32/Processes.h"

#include <windows.h>

#include <memory>
#include <thread>
#include <utility>

#include "Hovix/Text.h"
#include "Hovix/Win32/Files.h"

namespace Hovix::Win32 {
namespace {

void CALLBACK RunWork(PTP_CALLBACK_INSTANCE, void* context) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(context));
    try {
        (*work)();
    } catch (...) {
        // A work item has nobody to report to.
    }
}

}  // namespace

ProcessStarter::Outcome DirectStarter::Start(const std::string& commandLine) {
    std::wstring line = Utf8ToUtf16(commandLine);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Not inherited: a child must not keep hovix's log file open.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return {Outcome::Kind::Failed, SystemMessage(GetLastError())};
    if (pi.hThread != nullptr) CloseHandle(pi.hThread);
    if (pi.hProcess == nullptr) return {Outcome::Kind::NoProcess, {}};
    CloseHandle(pi.hProcess);
    return {Outcome::Kind::Started, {}};
}

void SystemThreadPool::Queue(std::function<void()> work) {
    auto item = std::make_unique<std::function<void()>>(std::move(work));
    if (TrySubmitThreadpoolCallback(RunWork, item.get(), nullptr)) {
        item.release();  // RunWork owns it now
        return;
    }
    // No pool item to be had: a thread of its own does the same.
    std::thread([item = std::move(item)] {
        try {
            (*item)();
        } catch (...) {
        }
    }).detach();
}

}  // namespace Hovix::Win32

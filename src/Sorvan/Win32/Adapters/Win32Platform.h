/*
 * Declares one final class per runtime interface, each overriding that interface's methods with
 * calls into the Win32 adapters, plus Win32Platform, which holds one instance of each. None of
 * these classes declares data members, so Win32Platform's members can serve every Bind call.
 */
#pragma once
// The real desktop behind every interface the window manager calls. Each
// member forwards to one static adapter; no window-manager logic lives here.
#include "Sorvan/Runtime/Platform.h"

namespace Sorvan::Win32 {

class Win32Clock final : public Runtime::IClock {
public:
    // Wall time since system start in milliseconds; only differences between readings are
    // meaningful.
    Tick NowMs() override;  // GetTickCount64
    void Sleep(Tick ms) override;
};

class Win32Windows final : public Runtime::IWindows {
public:
    // For a handle that is not a window the snapshot carries only the handle and is returned
    // before Exists is set.
    WindowSnapshot Capture(WindowHandle h) override;
    std::string ClassNameOf(WindowHandle h) override;
    std::vector<WindowHandle> TopLevelWindows() override;
    bool IsWindow(WindowHandle h) override;
    bool IsWindowVisible(WindowHandle h) override;
    bool IsIconic(WindowHandle h) override;
    bool IsZoomed(WindowHandle h) override;
    // Waits at most 20 ms for the window's thread to answer.
    bool IsHung(WindowHandle h) override;
    std::uint32_t ThreadOf(WindowHandle h) override;
    std::optional<Core::RectI> GetWindowRect(WindowHandle h) override;
    // Returns 0 when the DPI cannot be had.
    std::uint32_t DpiOf(WindowHandle h) override;
    std::optional<Runtime::Point> GetCursorPos() override;
    bool IsPrimaryButtonDown() override;
    WindowHandle GetForegroundWindow() override;
    // Only posts the restore; Yes means it was posted, not that the window has restored.
    Posted Restore(WindowHandle h) override;
    std::uint32_t CurrentProcessId() override;
    ProcessRights CurrentProcessRights() override;
};

class Win32Monitors final : public Runtime::IMonitors {
public:
    std::vector<MonitorDesc> Enumerate() override;
    MonitorHandle MonitorForWindow(WindowHandle h) override;
};

class Win32Positioner final : public Runtime::IPositioner {
public:
    // With dryRun the computed rectangle is logged and returned, and the window is not moved.
    Runtime::Placed Apply(WindowHandle h, Core::RectI target, bool dryRun) override;
    void Nudge(WindowHandle h) override;
};

class Win32Cloak final : public Runtime::ICloak {
public:
    void Init() override;
    CloakResult SetCloak(WindowHandle h, bool cloak) override;
    void Shutdown() override;
    // For windows whose way of hiding is not known, such as ones a previous instance hid.
    CloakResult ShowEitherWay(WindowHandle h) override;
};

class Win32CloakStore final : public Runtime::ICloakStore {
public:
    std::optional<Runtime::FileError> Save(Runtime::RecoverySlot slot,
                                           const std::vector<Runtime::CloakRecord>& records) override;
    Runtime::RecoveryLoad Load(Runtime::RecoverySlot slot) override;
};

class Win32Focus final : public Runtime::IFocus {
public:
    void Init() override;
    bool Focus(WindowHandle h) override;
    bool FocusDesktop() override;
    void SetBorder(WindowHandle h, std::optional<std::uint32_t> colour) override;
};

class Win32Taskbar final : public Runtime::ITaskbar {
public:
    // Reports whether a taskbar was found and whether the change was refused.
    Runtime::TaskbarAsk SetHidden(bool hide) override;
    bool AnyTaskbarVisible() override;
    bool RecoverFromCrash() override;
    bool IsHidden() override;
    std::vector<WindowHandle> Windows() override;
};

// All of the above in one object; the configuration source is the program's.
class Win32Platform {
public:
    // Builds a Platform from this object's eight members and the given configuration source.
    Runtime::Platform Bind(Runtime::IConfigSource& config);

    Win32Clock Clock;
    Win32Windows Windows;
    Win32Monitors Monitors;
    Win32Positioner Positioner;
    Win32Cloak Cloak;
    Win32CloakStore CloakStore;
    Win32Focus Focus;
    Win32Taskbar Taskbar;
};

}  // namespace Sorvan::Win32

#pragma once
// The pump thread's side of the hotkey listener, apart from Win32: the list
// waiting to be registered, and the table of registered hotkeys with the ids
// it hands out.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Hovix/HotkeyParser.h"
#include "Hovix/Output.h"

namespace Hovix {

using BindingList = std::shared_ptr<const std::vector<HotkeyBinding>>;

// The one reference that other threads hand a new list through; taken by the
// pump thread. Only the latest list stored before a take counts.
class PendingBindings {
public:
    // Stores `list` and gives back what was there before.
    BindingList Exchange(BindingList list);
    // Stores `list` unless a list is waiting already; true when stored.
    bool StoreIfEmpty(BindingList list);

private:
    std::mutex lock_;
    BindingList list_;
};

// RegisterHotKey and UnregisterHotKey on the pump thread's window.
class HotkeyRegistrar {
public:
    virtual ~HotkeyRegistrar() = default;
    // False with the call's last-error code when the system refuses.
    virtual bool Register(int id, HotKeyModifiers modifiers, std::uint32_t virtualKey, std::uint32_t& error) = 0;
    virtual void Unregister(int id) = 0;
};

inline constexpr std::uint32_t ErrorHotkeyAlreadyRegistered = 1409;
inline constexpr int MaxHotkeyId = 0xBFFF;  // the range RegisterHotKey allows an application

// Owned by the pump thread alone.
class HotkeyTable {
public:
    // Takes the pending list, if any, and registers exactly it: everything
    // registered before is unregistered first. Logs a line per refused chord
    // and the "hotkeys: <registered>/<total> registered" summary.
    void ApplyPending(PendingBindings& pending, HotkeyRegistrar& registrar, Output& out);
    void Apply(const std::vector<HotkeyBinding>& list, HotkeyRegistrar& registrar, Output& out);
    void UnregisterAll(HotkeyRegistrar& registrar);

    // The binding registered under `id`, or null.
    const HotkeyBinding* Find(int id) const;
    const std::map<int, HotkeyBinding>& Registered() const { return bindingsById_; }
    int NextId() const { return nextHotkeyId_; }

private:
    std::map<int, HotkeyBinding> bindingsById_;
    int nextHotkeyId_ = 1;  // never reset; wraps after MaxHotkeyId
};

}  // namespace Hovix

/*
 * Hands binding lists between threads through a mutex-guarded shared pointer and registers a taken
 * list on the pump thread. Each successful registration gets a fresh id from a counter that wraps
 * to 1 after MaxHotkeyId.
 */
#include "Hovix/HotkeyTable.h"

#include <string>
#include <utility>

namespace Hovix {

BindingList PendingBindings::Exchange(BindingList list) {
    std::lock_guard guard(lock_);
    // Swapping under the lock hands back the old list; ApplyPending passes null, which empties the
    // slot so that StoreIfEmpty will store again.
    std::swap(list, list_);
    return list;
}

bool PendingBindings::StoreIfEmpty(BindingList list) {
    std::lock_guard guard(lock_);
    if (list_) return false;
    list_ = std::move(list);
    return true;
}

void HotkeyTable::ApplyPending(PendingBindings& pending, HotkeyRegistrar& registrar, Output& out) {
    const BindingList list = pending.Exchange(nullptr);
    if (!list) return;
    Apply(*list, registrar, out);
}

void HotkeyTable::Apply(const std::vector<HotkeyBinding>& list, HotkeyRegistrar& registrar, Output& out) {
    UnregisterAll(registrar);
    std::size_t registered = 0;
    for (const HotkeyBinding& b : list) {
        // The id advances only on success, so refused chords use no ids; the wrap comes before
        // registering, so 0xC000 is never passed.
        if (nextHotkeyId_ > MaxHotkeyId) nextHotkeyId_ = 1;
        std::uint32_t error = 0;
        // NoRepeat is added only here; the stored binding keeps the parsed modifiers without it.
        if (registrar.Register(nextHotkeyId_, b.Modifiers | Modifier::NoRepeat, b.VirtualKey, error)) {
            bindingsById_.insert_or_assign(nextHotkeyId_, b);
            ++nextHotkeyId_;
            ++registered;
        } else if (error == ErrorHotkeyAlreadyRegistered) {
            Log(out, "hotkey '" + b.Chord + "' is taken by another program (whkd? Windows itself?) \xE2\x80\x94 skipped");
        } else {
            Log(out, "hotkey '" + b.Chord + "' failed to register (error " + std::to_string(error) + ")");
        }
    }
    Log(out, "hotkeys: " + std::to_string(registered) + "/" + std::to_string(list.size()) + " registered");
}

void HotkeyTable::UnregisterAll(HotkeyRegistrar& registrar) {
    for (const auto& entry : bindingsById_) registrar.Unregister(entry.first);
    // Clearing invalidates every pointer Find returned before.
    bindingsById_.clear();
}

const HotkeyBinding* HotkeyTable::Find(int id) const {
    const auto it = bindingsById_.find(id);
    return it == bindingsById_.end() ? nullptr : &it->second;
}

}  // namespace Hovix

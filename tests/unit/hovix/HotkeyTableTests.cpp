/*
 * Checks HotkeyTable, which registers a list of bindings with a registrar under ids it hands out.
 * It runs against FakeRegistry, an in-memory registrar that logs every call and refuses chords as
 * each test arranges. Each Apply first unregisters every id the table holds, then registers the
 * bindings in list order. It reports refusals and an "n/m registered" summary through
 * RecordingOutput, whose fixed clock makes the timestamps exact. Ids keep rising across calls and
 * wrap back to 1 after MaxHotkeyId. PendingBindings holds a list handed over for later, and
 * ApplyPending takes it out and applies it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Fakes.h"
#include "Hovix/HotkeyTable.h"

using namespace Hovix;
using HovixTest::RecordingOutput;

namespace {

// The system's hotkey registry as one window sees it: chords held by other
// programs fail with 1409, chords listed in `broken` with another code.
class FakeRegistry final : public HotkeyRegistrar {
public:
    // Chords are compared without the NoRepeat bit, so the logged modifier value (16385 for Alt
    // here) differs from the stored chord. A chord in broken fails with 87. One held elsewhere, or
    // already held by another id of this registry, fails with ErrorHotkeyAlreadyRegistered.
    // Anything else is stored under its id.
    bool Register(int id, HotKeyModifiers modifiers, std::uint32_t key, std::uint32_t& error) override {
        calls.push_back("register " + std::to_string(id) + " " + std::to_string(modifiers) + " " + std::to_string(key));
        const auto chord = std::make_pair(modifiers & ~Modifier::NoRepeat, key);
        if (broken.count(chord)) {
            error = 87;
            return false;
        }
        if (heldElsewhere.count(chord) || std::any_of(mine.begin(), mine.end(), [&](auto& e) { return e.second == chord; })) {
            error = ErrorHotkeyAlreadyRegistered;
            return false;
        }
        mine[id] = chord;
        return true;
    }
    // Erasing an id that is not held does nothing, so unregistering twice is harmless here.
    void Unregister(int id) override {
        calls.push_back("unregister " + std::to_string(id));
        mine.erase(id);
    }

    std::set<std::pair<HotKeyModifiers, std::uint32_t>> heldElsewhere, broken;
    std::map<int, std::pair<HotKeyModifiers, std::uint32_t>> mine;
    std::vector<std::string> calls;
};

// Always builds an Alt binding; the chord text is not parsed, so it only needs to match the key
// where a test reads it back.
HotkeyBinding B(const std::string& chord, std::uint32_t key, const std::string& command = "run") {
    return HotkeyBinding{chord, Modifier::Alt, key, command};
}

// Registered() yields ids in ascending order, as the expected lists show, for example {1, 2,
// 49151} after a wrap.
std::vector<int> Ids(const HotkeyTable& t) {
    std::vector<int> ids;
    for (const auto& e : t.Registered()) ids.push_back(e.first);
    return ids;
}

TEST(HotkeyTable, AnEmptyListRegistersNothing) {
    HotkeyTable table;
    FakeRegistry registry;
    RecordingOutput out;
    table.Apply({}, registry, out);
    EXPECT_TRUE(registry.calls.empty());
    EXPECT_EQ(out.out, std::vector<std::string>{"09:05:07.042 hotkeys: 0/0 registered"});
}

// Trace: alt+a takes id 1. Alt+B is tried as 2 and refused as taken, so alt+c reuses 2. alt+d is
// tried as 3 and fails with the other code. Two of four register and NextId stays 3. A refusal is
// reported and skipped without stopping the rest, and a taken chord gets a different message from
// other failures.
TEST(HotkeyTable, RegistersWithNoRepeatAndSkipsRefusedChords) {
    HotkeyTable table;
    FakeRegistry registry;
    RecordingOutput out;
    registry.heldElsewhere.insert({Modifier::Alt, 0x42});
    registry.broken.insert({Modifier::Alt, 0x44});
    table.Apply({B("alt+a", 0x41), B("Alt+B", 0x42), B("alt+c", 0x43), B("alt+d", 0x44)}, registry, out);

    EXPECT_EQ(registry.calls, (std::vector<std::string>{"register 1 16385 65", "register 2 16385 66",
                                                        "register 2 16385 67", "register 3 16385 68"}));
    EXPECT_EQ(out.out, (std::vector<std::string>{
                           "09:05:07.042 hotkey 'Alt+B' is taken by another program (whkd? Windows itself?) \xE2\x80\x94 skipped",
                           "09:05:07.042 hotkey 'alt+d' failed to register (error 87)",
                           "09:05:07.042 hotkeys: 2/4 registered",
                       }));
    EXPECT_EQ(Ids(table), (std::vector<int>{1, 2}));  // consecutive: a refused chord uses up no id
    ASSERT_NE(table.Find(2), nullptr);
    EXPECT_EQ(*table.Find(2), B("alt+c", 0x43));
    EXPECT_EQ(table.Find(3), nullptr);
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_EQ(table.Find(-1), nullptr);
    EXPECT_EQ(table.NextId(), 3);
}

// An identical list is not diffed. Every old id is unregistered first, then each binding gets a
// fresh id. UnregisterAll empties both table and registry but leaves NextId where it was.
TEST(HotkeyTable, EveryApplyReplacesTheWholeSetUnderNewIds) {
    HotkeyTable table;
    FakeRegistry registry;
    RecordingOutput out;
    const std::vector<HotkeyBinding> list = {B("alt+a", 0x41), B("alt+b", 0x42)};
    table.Apply(list, registry, out);
    registry.calls.clear();

    table.Apply(list, registry, out);
    EXPECT_EQ(registry.calls, (std::vector<std::string>{"unregister 1", "unregister 2", "register 3 16385 65",
                                                        "register 4 16385 66"}));
    EXPECT_EQ(Ids(table), (std::vector<int>{3, 4}));
    EXPECT_EQ(table.Find(1), nullptr);

    registry.calls.clear();
    table.Apply({B("alt+z", 0x5A)}, registry, out);
    EXPECT_EQ(registry.calls, (std::vector<std::string>{"unregister 3", "unregister 4", "register 5 16385 90"}));
    EXPECT_EQ((std::map<int, std::pair<HotKeyModifiers, std::uint32_t>>{{5, {Modifier::Alt, 0x5A}}}), registry.mine);

    table.UnregisterAll(registry);
    EXPECT_TRUE(table.Registered().empty());
    EXPECT_TRUE(registry.mine.empty());
    EXPECT_EQ(table.NextId(), 6) << "ids are never reset";
}

// The loop spends ids 1 to 49150, one per Apply, leaving alt+a on 49150. The next Apply gives
// alt+a 49151, the last id, then wraps so alt+b and alt+c get 1 and 2.
TEST(HotkeyTable, IdsStartAgainAtOneAfter49151) {
    HotkeyTable table;
    FakeRegistry registry;
    RecordingOutput out;
    const std::vector<HotkeyBinding> one = {B("alt+a", 0x41)};
    for (int i = 0; i < MaxHotkeyId - 1; ++i) table.Apply(one, registry, out);
    EXPECT_EQ(Ids(table), std::vector<int>{MaxHotkeyId - 1});

    registry.calls.clear();
    table.Apply({B("alt+a", 0x41), B("alt+b", 0x42), B("alt+c", 0x43)}, registry, out);
    EXPECT_EQ(registry.calls, (std::vector<std::string>{"unregister 49150", "register 49151 16385 65",
                                                        "register 1 16385 66", "register 2 16385 67"}));
    EXPECT_EQ(Ids(table), (std::vector<int>{1, 2, MaxHotkeyId}));
    EXPECT_EQ(table.Find(1)->Chord, "alt+b");
    EXPECT_EQ(out.out.back(), "09:05:07.042 hotkeys: 3/3 registered");
}

// Exchange returns the list it replaces, or null when none is pending, so two exchanges before one
// ApplyPending leave only the second list. ApplyPending takes the list out, which is why a second
// call does nothing.
TEST(HotkeyTable, OnlyTheLatestPendingListIsTakenOnce) {
    HotkeyTable table;
    FakeRegistry registry;
    RecordingOutput out;
    PendingBindings pending;

    table.ApplyPending(pending, registry, out);  // nothing pending: nothing done, nothing said
    EXPECT_TRUE(registry.calls.empty());
    EXPECT_TRUE(out.out.empty());

    EXPECT_EQ(pending.Exchange(std::make_shared<const std::vector<HotkeyBinding>>(std::vector{B("alt+a", 0x41)})),
              nullptr);
    pending.Exchange(std::make_shared<const std::vector<HotkeyBinding>>(std::vector{B("alt+b", 0x42), B("alt+c", 0x43)}));
    table.ApplyPending(pending, registry, out);
    EXPECT_EQ(registry.calls, (std::vector<std::string>{"register 1 16385 66", "register 2 16385 67"}));
    EXPECT_EQ(out.out, std::vector<std::string>{"09:05:07.042 hotkeys: 2/2 registered"});

    registry.calls.clear();
    table.ApplyPending(pending, registry, out);  // the later message finds nothing pending
    EXPECT_TRUE(registry.calls.empty());
    EXPECT_EQ(out.out.size(), 1u);
    EXPECT_EQ(Ids(table), (std::vector<int>{1, 2}));

    pending.Exchange(std::make_shared<const std::vector<HotkeyBinding>>());  // an empty list drops every hotkey
    table.ApplyPending(pending, registry, out);
    EXPECT_TRUE(table.Registered().empty());
    EXPECT_TRUE(registry.mine.empty());
    EXPECT_EQ(out.out.back(), "09:05:07.042 hotkeys: 0/0 registered");
}

// The first list of the start-up is stored only when no reload came first: a
// reload's list was read after the first load and must not be replaced by it.
TEST(HotkeyTable, TheFirstListGivesWayToAnEarlierReload) {
    // Each block uses a fresh PendingBindings while the table carries over, so the second block's
    // list replaces the alt+a left registered by the first.
    auto list = [](std::vector<HotkeyBinding> b) { return std::make_shared<const std::vector<HotkeyBinding>>(b); };
    HotkeyTable table;
    FakeRegistry registry;
    RecordingOutput out;
    {
        PendingBindings pending;
        EXPECT_TRUE(pending.StoreIfEmpty(list({B("alt+a", 0x41)})));
        table.ApplyPending(pending, registry, out);
        EXPECT_EQ(out.out.back(), "09:05:07.042 hotkeys: 1/1 registered");
    }
    {
        PendingBindings pending;
        pending.Exchange(list({B("alt+b", 0x42), B("alt+c", 0x43)}));  // the reload
        // StoreIfEmpty returns false and keeps the pending list when one is already there. In the
        // first block it found the holder empty, stored, and returned true.
        EXPECT_FALSE(pending.StoreIfEmpty(list({B("alt+a", 0x41)})));   // then the start
        table.ApplyPending(pending, registry, out);
        std::vector<std::string> chords;
        for (const auto& [id, b] : table.Registered()) chords.push_back(b.Chord);
        EXPECT_EQ(chords, (std::vector<std::string>{"alt+b", "alt+c"}));
    }
}

}  // namespace

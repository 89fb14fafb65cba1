// The command interpreter: one request in, one reply out.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "Sorvan/Core/LayoutResizer.h"
#include "Sorvan/Runtime/CommandArgs.h"
#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan::Runtime {
namespace {

using Protocol::CommandReply;
using Protocol::CommandRequest;

// The sixteen words HandleCommand accepts. Any other Cmd is refused as unknown before any state
// changes, and so is a missing one, which is read as the empty string.
constexpr std::array<std::string_view, 16> CommandWords = {
    "stop",   "pause", "resume",  "state",   "version", "reload", "retile",    "layout",
    "resize", "monocle", "reserve", "float", "focus",   "move",   "workspace", "send",
};

// These commands are refused outright while paused. Stop, pause, resume, state, version, reload,
// layout and reserve still run, and the last three skip their own retiling while paused.
constexpr std::array<std::string_view, 8> RefusedWhilePaused = {
    "focus", "move", "resize", "monocle", "float", "workspace", "send", "retile",
};

template <std::size_t N>
bool OneOf(const std::array<std::string_view, N>& words, std::string_view word) {
    // The match is exact and case-sensitive, so "Pause" is an unknown command.
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The text matches the check in ResizeCommand: zero and values beyond plus or minus 10000 are
// refused.
const char* const ResizeUsage = "usage: resize <left|right|up|down> [px]  (px 1..10000, negative shrinks)";
const char* const ReserveUsage = "usage: reserve <monitor> <left> <top> <right> <bottom>";

}  // namespace

// The checks run in order: a known word, then the pause gate, then dispatch. The failure at the
// end is reached only if CommandWords lists a word with no branch below.
CommandReply WindowManager::HandleCommand(const CommandRequest& request) {
    const std::string word = request.Cmd.value_or("");
    if (!OneOf(CommandWords, word)) return CommandReply::Failure("unknown command '" + word + "'");
    if (paused_ && OneOf(RefusedWhilePaused, word)) return CommandReply::Failure("paused — resume first");

    if (word == "stop") {
        // Stop only sets the flag and replies. Nothing is undone or shown again here.
        stopping_ = true;
        return CommandReply::Success("stopping");
    }
    if (word == "pause") return PauseCommand();
    if (word == "resume") return ResumeCommand();
    if (word == "state") return CommandReply{true, std::nullopt, std::nullopt, BuildState()};
    if (word == "version") return CommandReply::Success(version_);
    if (word == "reload") return ReloadCommand();
    if (word == "retile") return RetileCommand();
    if (word == "layout") return LayoutCommand(request);
    if (word == "resize") return ResizeCommand(request);
    if (word == "monocle") return MonocleCommand();
    if (word == "reserve") return ReserveCommand(request);
    if (word == "float") return FloatCommand();
    if (word == "focus" || word == "move") return DirectionalCommand(request);
    if (word == "workspace" || word == "send") return WorkspaceCommand(request);
    return CommandReply::Failure("unknown command '" + word + "'");
}

// Every hidden window is shown, the border goes and the taskbar policy gets false. Pausing twice
// repeats the same steps.
CommandReply WindowManager::PauseCommand() {
    paused_ = true;
    UncloakAll();
    ClearBorder();
    ApplyTaskbarPolicy(false);
    Log("paused");
    PublishEvent("pause");
    return CommandReply::Success("paused");
}

CommandReply WindowManager::ResumeCommand() {
    paused_ = false;
    // Focus.Init is skipped in a dry run. Resync runs before RetileAll, so the retile works on the
    // window set that Resync leaves.
    if (!dryRun_) platform_.Focus.Init();
    Resync();
    ApplyTaskbarPolicy(true);
    RetileAll();
    const std::string count = std::to_string(windowIndex_.Size());
    Log("resumed, managing " + count + " windows");
    PublishEvent("resume");
    return CommandReply::Success("resumed (" + count + " windows)");
}

CommandReply WindowManager::ReloadCommand() {
    std::optional<std::string> problems;
    // The new configuration is in force from here on, problems or not.
    config_ = platform_.ConfigSource.Load(problems);
    // While paused, only the taskbar policy is applied, with false. Resync and the retile wait for
    // resume, which does both.
    if (!paused_) Resync();
    ApplyTaskbarPolicy(!paused_);
    if (!paused_) RetileAll();
    Log(problems ? "config reloaded with problems: " + *problems : std::string("config reloaded"));
    PublishEvent("reload");
    // A load with problems has still replaced config_ and published "reload", but the reply is a
    // failure that carries the problem text.
    if (problems) return CommandReply::Failure(*problems);
    return CommandReply::Success("reloaded (" + std::to_string(windowIndex_.Size()) + " windows)");
}

CommandReply WindowManager::WorkspaceCommand(const CommandRequest& request) {
    const std::optional<std::int32_t> n =
        request.Arg ? CommandArgs::TryParseInt32(*request.Arg) : std::optional<std::int32_t>();
    // Users count workspaces from 1 and the code from 0: "workspace 3" targets index 2. A missing
    // Arg, a non-number and anything outside 1..9 all get the same message.
    if (!n || *n < 1 || *n > 9) return CommandReply::Failure("workspace must be 1..9");
    MonitorCtx& mon = FocusedCtx();
    if (*n - 1 == mon.ActiveIndex) return CommandReply::Success("already on workspace " + std::to_string(*n));
    if (request.Cmd == "send") return SendToWorkspace(mon, *n - 1, *n);
    // A switch that could not record the windows it hides yields a FileError. That error becomes
    // the reply, not a success.
    if (std::optional<FileError> failure = SwitchWorkspace(focusedMonitor_, *n - 1, 0)) return Unrecorded(*failure);
    return CommandReply::Success("workspace " + std::to_string(*n));
}

CommandReply WindowManager::RetileCommand() {
    // Sizing is cleared on every workspace of every monitor, not just the focused one, so all drag
    // and resize adjustments are dropped.
    for (MonitorCtx& mon : monitors_)
        for (Workspace& ws : mon.Workspaces) ws.ClearSizing();
    RetileAll();
    PublishEvent("retile");
    return CommandReply::Success("retiled");
}

CommandReply WindowManager::LayoutCommand(const CommandRequest& request) {
    const std::string arg = request.Arg.value_or("");
    const std::string word = CommandArgs::LowerInvariant(arg);
    LayoutKind kind;
    // The name is matched after lowering, so "BSP" works. The reply echoes arg as typed.
    if (request.Arg && word == "bsp") {
        kind = LayoutKind::Bsp;
    } else if (request.Arg && word == "columns") {
        kind = LayoutKind::Columns;
    } else {
        return CommandReply::Failure("unknown layout '" + arg + "' (bsp|columns)");
    }
    MonitorCtx& mon = FocusedCtx();
    // Only the active workspace of the focused monitor changes. While paused the kind is stored
    // and takes effect at the next retile.
    mon.ActiveWs().Layout = kind;
    if (!paused_) Retile(focusedMonitor_);
    PublishEvent("layout_change");
    return CommandReply::Success("layout " + arg + " on monitor " + std::to_string(focusedMonitor_));
}

CommandReply WindowManager::ResizeCommand(const CommandRequest& request) {
    const std::vector<std::string> pieces = CommandArgs::SplitBlanks(request.Arg);
    std::optional<Direction> direction;
    // Arg must be one or two words: a direction and an optional px.
    if (pieces.size() == 1 || pieces.size() == 2) direction = DirectionParser::Parse(pieces[0]);
    std::optional<std::int32_t> px = config_.ResizeStep;
    // Without a second word, px is config_.ResizeStep. That step passes the same range check, so a
    // configured 0 makes even "resize left" fail.
    if (pieces.size() == 2) px = CommandArgs::TryParseInt32(pieces[1]);
    if (!direction || !px || *px == 0 || *px < -10000 || *px > 10000) return CommandReply::Failure(ResizeUsage);

    MonitorCtx& mon = FocusedCtx();
    Workspace& ws = mon.ActiveWs();
    if (ws.MonocleHwnd != 0) return CommandReply::Failure("monocled — leave monocle first");
    if (!ws.Focused()) return CommandReply::Failure("no tiled window focused");

    // Only one delta is nonzero. Left and Up negate px because growing outward on those edges
    // lowers the coordinate. "left 40" gives dLeft = -40, which widens the tile; "left -40" gives
    // dLeft = 40, which shrinks it.
    std::int32_t dLeft = 0, dTop = 0, dRight = 0, dBottom = 0;
    switch (*direction) {
        case Direction::Left: dLeft = -*px; break;
        case Direction::Right: dRight = *px; break;
        case Direction::Up: dTop = -*px; break;
        case Direction::Down: dBottom = *px; break;
    }
    const bool changed = Core::LayoutResizer::ApplyEdgeDeltas(
        ws.Layout, mon.EffectiveWorkArea(), static_cast<std::int32_t>(ws.Tiled.size()), config_.Gap, ws.Ratios,
        ws.Weights, ws.FocusIndex, dLeft, dTop, dRight, dBottom, 1);
    // A false return means the layout was left unchanged, so nothing is retiled. The message names
    // the direction as typed.
    if (!changed) return CommandReply::Failure("no adjustable edge " + pieces[0] + " of focused");
    Retile(focusedMonitor_);
    PublishEvent("resize");
    return CommandReply::Success("resized " + pieces[0] + " " + std::to_string(*px) + "px");
}

CommandReply WindowManager::MonocleCommand() {
    MonitorCtx& mon = FocusedCtx();
    Workspace& ws = mon.ActiveWs();
    // Monocle toggles: on a monocled workspace the command always ends the monocle, whatever
    // window is focused.
    if (ws.MonocleHwnd != 0) {
        ExitMonocle(ws);
        Retile(focusedMonitor_);
        PublishEvent("monocle");
        return CommandReply::Success("monocle off");
    }
    const std::optional<WindowHandle> target = CommandTarget(true);
    if (!target) return CommandReply::Failure("no tiled window to monocle");
    std::vector<WindowHandle> others;
    for (const ManagedWindow& w : ws.Tiled)
        if (w.Hwnd != *target) others.push_back(w.Hwnd);
    // A monocle that cannot hide the other tiles is not turned on.
    if (std::optional<FileError> failure = RecordHidden(others)) return Unrecorded(*failure);
    ws.MonocleHwnd = *target;
    Retile(focusedMonitor_);
    // The others are hidden last. RecordHidden has already listed them, and the retile has run by
    // then.
    HideRecorded(others);
    PublishEvent("monocle");
    return CommandReply::Success("monocle " + HandleText(*target));
}

CommandReply WindowManager::ReserveCommand(const CommandRequest& request) {
    const std::vector<std::string> pieces = CommandArgs::SplitBlanks(request.Arg);
    // Exactly five integers are required. For example, "reserve 1 0 40 0 0" reserves 40 at the top
    // of monitor 1. The edge values themselves are not range-checked here.
    if (pieces.size() != 5) return CommandReply::Failure(ReserveUsage);
    std::array<std::int32_t, 5> values{};
    for (std::size_t i = 0; i < 5; ++i) {
        const std::optional<std::int32_t> v = CommandArgs::TryParseInt32(pieces[i]);
        if (!v) return CommandReply::Failure(ReserveUsage);
        values[i] = *v;
    }
    const std::int32_t index = values[0];
    if (index < 0 || static_cast<std::size_t>(index) >= monitors_.size()) {
        // The bound is computed in 64 bits. With one monitor the message reads "monitor must be
        // 0..0".
        return CommandReply::Failure("monitor must be 0.." +
                                     std::to_string(static_cast<std::int64_t>(monitors_.size()) - 1));
    }
    MonitorCtx& mon = monitors_[static_cast<std::size_t>(index)];
    mon.Reserved = ReservedEdges{values[1], values[2], values[3], values[4]};
    if (!paused_) Retile(index);
    Log("monitor " + std::to_string(index) + " reserved l=" + std::to_string(values[1]) +
        " t=" + std::to_string(values[2]) + " r=" + std::to_string(values[3]) + " b=" + std::to_string(values[4]));
    PublishEvent("reserve");
    return CommandReply::Success("reserved on monitor " + std::to_string(index));
}

CommandReply WindowManager::FloatCommand() {
    const std::optional<WindowHandle> target = CommandTarget(false);
    if (!target) return CommandReply::Failure("no managed window to float");
    MonitorCtx& mon = FocusedCtx();
    Workspace& ws = mon.ActiveWs();
    auto it = std::find_if(ws.Floating.begin(), ws.Floating.end(),
                           [&](const ManagedWindow& w) { return w.Hwnd == *target; });
    // Float toggles: a window absent from Floating is floated, and one already floating goes back
    // among the tiles.
    if (it == ws.Floating.end()) {
        FloatWindow(*target, focusedMonitor_, "user request");
        return CommandReply::Success("floating " + HandleText(*target));
    }
    // A monocle hides every other tile, this one too: it stays floating
    // when that hide cannot be recorded.
    const bool hiddenByMonocle = ws.Monocled() && ws.MonocleHwnd != *target;
    if (hiddenByMonocle) {
        if (std::optional<FileError> failure = RecordHidden({*target})) return Unrecorded(*failure);
    }
    ManagedWindow mw = std::move(*it);
    ws.Floating.erase(it);
    mw.NoAutoFloat = true;
    const auto count = static_cast<std::int32_t>(ws.Tiled.size());
    // The window goes right after the focused tile. The 64-bit clamp keeps the position valid:
    // FocusIndex -1 gives 0 (the front), FocusIndex 2 with 5 tiles gives 3, and an index past the
    // end gives count (the back).
    const auto at = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{ws.FocusIndex} + 1, 0, count));
    ws.Tiled.insert(ws.Tiled.begin() + at, std::move(mw));
    Retile(focusedMonitor_);
    // Ending the monocle shows it again.
    if (hiddenByMonocle) {
        HideRecorded({*target});
        // It was the foreground window (a floating target always is): the
        // keystrokes must not go on to a window nobody sees.
        if (!FocusOrLog(ws.MonocleHwnd) && !dryRun_) platform_.Focus.FocusDesktop();
    }
    PublishEvent("float_change");
    return CommandReply::Success("tiled " + HandleText(*target));
}

}  // namespace Sorvan::Runtime

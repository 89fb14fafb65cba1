#pragma once
// The tiling state and the loop that owns it. Everything here is touched only
// by the window-manager loop, one message at a time; nothing is locked. The
// desktop is reached only through Platform.
#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Sorvan.Protocol/Records.h"
#include "Sorvan/Config/SorvanConfig.h"
#include "Sorvan/Core/Layouts.h"
#include "Sorvan/Runtime/CommandArgs.h"
#include "Sorvan/Runtime/EventHub.h"
#include "Sorvan/Runtime/OrderedMap.h"
#include "Sorvan/Runtime/Platform.h"
#include "Sorvan/Runtime/WmMessage.h"

namespace Sorvan::Runtime {

using Core::LayoutKind;

struct ManagedWindow {
    std::string Exe;
    WindowHandle Hwnd = 0;
    Tick AppliedAt = 0;          // when Retile last positioned it (not in dry-run mode)
    // Where the fit check's clock starts: the placement, or the last check
    // that found the placement not carried out yet.
    Tick CheckFrom = 0;
    std::uint32_t Pid = 0;
    RectI Applied;               // outer rectangle last passed to the positioner
    std::uint32_t PlacedDpi = 0; // its scale when it was placed there (0: unknown)
    bool VerifyPending = false;  // positioned, fit not checked yet
    bool NoAutoFloat = false;    // the user tiled it again: the fit check leaves it alone
    RectI Cell;                  // layout cell last assigned, also in dry-run mode
    // Maximized when taken over while held hidden (or during a resync, which
    // may yet hide it): a restore shows and activates a window, so it waits
    // until the window is shown.
    bool RestoreWhenShown = false;
    // The last placement seen carried out: its cell, and where it left the
    // window. The same placement asked again of a window still there changes
    // nothing, so any answer of its thread settles it.
    std::optional<RectI> PlacedCell;
    RectI PlacedResult;
};

class Workspace {
public:
    std::vector<ManagedWindow> Tiled;     // layout order
    std::vector<ManagedWindow> Floating;
    std::vector<double> Ratios;           // a missing entry means 0.5
    std::vector<double> Weights;          // a missing entry means 1.0
    WindowHandle MonocleHwnd = 0;         // 0: monocle off
    LayoutKind Layout = LayoutKind::Bsp;
    std::int32_t FocusIndex = 0;

    void ClearSizing();
    // Position of the window in Tiled, or -1.
    std::int32_t TiledIndexOf(WindowHandle h) const;
    // On while MonocleHwnd names one of the tiled windows.
    bool Monocled() const { return TiledIndexOf(MonocleHwnd) >= 0; }
    // A tiled window the monocle hides: every one but the monocled window.
    bool HiddenByMonocle(WindowHandle h) const { return h != MonocleHwnd && Monocled() && TiledIndexOf(h) >= 0; }
    // The tiled window at FocusIndex, or none when the index is outside the list.
    ManagedWindow* Focused();
    const ManagedWindow* Focused() const;
};

struct ReservedEdges {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    friend bool operator==(const ReservedEdges&, const ReservedEdges&) = default;
};

class MonitorCtx {
public:
    static constexpr std::size_t WorkspaceCount = 9;

    explicit MonitorCtx(MonitorDesc desc);

    std::array<Workspace, WorkspaceCount> Workspaces;
    std::int32_t ActiveIndex = 0;
    bool TaskbarHidden = false;
    MonitorDesc Desc;
    ReservedEdges Reserved;
    // Where the taskbars on this display sit, as measured when they were
    // last hidden; a hidden taskbar still reserves its strip of the work area.
    std::vector<RectI> TaskbarRects;

    Workspace& ActiveWs();
    const Workspace& ActiveWs() const;
    // The work area; while the taskbars are hidden, widened by the strip of
    // each hidden taskbar on this display that borders it, so that what other
    // appbars reserve stays theirs.
    RectI Base() const;
    // Base less the reserved edges, width and height floored at 0. Computed in
    // 64 bits and saturated, so no reserve value can overflow.
    RectI EffectiveWorkArea() const;
};

// A display as recognised from one probe to the next: its device name and,
// should the name repeat, which of the displays of that name it is in list
// order. So two displays of one name are matched one to one.
struct DisplayKey {
    std::string Device;
    std::int32_t Occurrence = 0;
    friend auto operator<=>(const DisplayKey&, const DisplayKey&) = default;
    friend bool operator==(const DisplayKey&, const DisplayKey&) = default;
};

// The key of each monitor, by index.
std::vector<DisplayKey> DisplayKeysOf(const std::vector<MonitorDesc>& displays);

struct WindowLocation {
    std::int32_t Monitor = 0;
    std::int32_t Workspace = 0;
    friend bool operator==(const WindowLocation&, const WindowLocation&) = default;
};

class WindowManager {
public:
    // ownPid comes from the platform; nothing on the desktop is touched here.
    WindowManager(std::string version, bool dryRun, bool paused, Config::SorvanConfig config, EventHub& hub,
                  Platform platform);
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // ---- loop ----
    // Bootstrap, then the inbox in order until "stop" or until the token is
    // cancelled and the inbox is empty; the final clean-up runs in every case.
    // A bootstrap failure is rethrown after the clean-up. Runs once; the inbox
    // must outlive the WindowManager. loopEnded runs after the clean-up has
    // asked every show and before the bounded wait for the shows to be seen
    // (start-up closes the pipe there, so no client meets a loop that has
    // ended).
    void Run(Inbox& inbox, const StopToken& stop, const std::function<void()>& loopEnded = {});
    // How long the end of the loop waits for asked shows to be seen.
    static constexpr Tick ShowWaitMs = 5000;
    // One inbox message with the loop's error handling; true when the loop is to end.
    bool HandleMessage(const WmMessage& message);
    void HousekeepingTick();
    void AnnounceReadyOnNewSubscriber();
    static void Log(std::string_view message);

    // ---- tracking ----
    bool TryAddWindow(WindowHandle h, bool retile, bool quiet);
    // An adapter answered "access denied" for an ask of this window (`ask`
    // says which, as "its placement" or "to be hidden"): the daemon cannot
    // control it (a window of a higher integrity level whose level could not
    // be read). It leaves the model and the hidden set, which a refused hide
    // never made it part of, with one log line, and is not taken over again.
    void ControlDenied(WindowHandle h, std::string_view ask);
    // As ControlDenied, at the next tick: an ask is denied in the middle of
    // a retile or a switch, which walks the lists the window leaves.
    void NoteDenied(WindowHandle h, std::string_view ask);
    void ProcessDeniedAsks();
    // Windows the daemon found it cannot control, so it leaves them alone.
    bool IsUncontrollable(WindowHandle h) const { return uncontrollable_.Contains(h); }
    void RemoveWindow(WindowHandle h);
    std::int32_t MonitorIndexFor(WindowHandle h);
    void ReapDeadWindows();
    void VerifyCellFits();
    void FloatWindow(WindowHandle h, std::int32_t monitor, std::string_view reason);
    bool IsFloating(WindowLocation where, WindowHandle h) const;
    bool IsWindowAlive(WindowHandle h);
    bool IsZoomedWin(WindowHandle h);
    std::optional<RectI> TryGetRect(WindowHandle h);
    std::optional<Point> TryGetCursor();

    // ---- window events ----
    void HandleOsEvent(const RawWinEvent& event);
    void HandleFocusChange(WindowHandle h);
    void ClearStaleDrag();
    void ProcessPendingRehides();

    // ---- retile, hiding, border, taskbars ----
    void ApplyTaskbarPolicy(bool active);
    // Notes where each hidden taskbar sits, for the displays' base areas.
    void MeasureTaskbars();
    void ReassertTaskbarPolicy();
    void Retile(std::int32_t monitor);
    void RetileAll();
    void ProcessPendingRetiles();
    void ProcessPendingNudges();
    void ExitMonocle(Workspace& ws);
    // No window is hidden unless the recovery file lists it: when the file
    // cannot be written, nothing is hidden and the failure is returned.
    std::optional<FileError> CloakWin(WindowHandle h);
    void UncloakWin(WindowHandle h);
    // The same for several windows, with one save of the recovery file.
    std::optional<FileError> CloakWins(const std::vector<WindowHandle>& handles);
    void UncloakWins(const std::vector<WindowHandle>& handles);
    void UncloakAll();

    // ---- what was asked of other programs' windows ----
    // What the daemon asks of a window's own thread (the fallback's hides
    // and shows, restores, placements) is carried out later, when the thread
    // takes it. Until then a reading of the window may predate the ask, so no
    // decision rests on it. Of each kind (hide or show, restore, placement)
    // at most one ask per window is on its way; a newer wish waits until it
    // is carried out (see WindowManagerAsks.cpp for the rule).
    enum class AskKind { Hide, Show, Restore, Place };
    // A housekeeping step: probes each thread with asks on their way (within
    // a bound per tick) and settles the asks its windows have carried out;
    // then sends what waited behind them, and what the system refused
    // before. A show seen carried out leaves the recovery file; a window
    // shown from the hidden set and not managed yet is taken over when
    // adoptShown (not while paused); one the daemon holds hidden that its
    // program showed again is hidden again.
    void SettleAsks(bool adoptShown = true);
    // Settles until no show is owed or `boundMs` has passed; the ones still
    // not seen stay in the recovery file, each with a log line.
    void AwaitPendingShows(Tick boundMs);
    // What an ask can make a reading of the window out of date for: whether
    // it is shown (visible, minimized, in front), or where it is and its size.
    // A hide or show concerns the first, a placement the second, a restore both.
    enum class Reading { Shown, Place };
    // What is read of the window now comes after everything asked of it that
    // concerns the reading: no such ask is on its way or waiting to be sent,
    // and (for Shown) no show of the daemon's was taken as carried out
    // without the window being seen shown since.
    bool Settled(WindowHandle h, Reading reading) const;
    // The asks of the window on their way, not yet seen carried out: at most
    // one of each kind (hide or show first, then restore, then placement).
    std::vector<AskKind> OutstandingAsks(WindowHandle h) const;
    // No ask of any window is on its way or waiting to be sent.
    bool AllSettled() const;
    // A thread that answers probes for this long while its window still reads
    // otherwise than asked is taken to have carried the ask out (and its
    // program to have undone it): on Windows a probe is answered before the
    // thread takes what was posted to it, so one answer proves nothing.
    static constexpr Tick TakenAsCarriedOutMs = 1000;
    // What one tick spends probing: at most this many threads, and at most
    // this many that do not answer (each costs the probe's whole bound);
    // those not reached are probed first at the next tick.
    static constexpr std::size_t MaxProbesPerTick = 16;
    static constexpr std::size_t MaxSilentProbesPerTick = 3;
    // A housekeeping step: a recovery file that could not be read is read
    // again (its windows are shown once it reads), windows a previous
    // instance left hidden leave the recovery file once they are gone or
    // shown again, and a save that failed is made again. `save`: write the
    // file even when nothing changed.
    void CheckRecoveryFile(bool save = false);
    // A recovery file exists that could not be read yet; meanwhile the
    // daemon's records go to the pending file beside it.
    bool RecoveryFileUnread() const { return unread_[static_cast<std::size_t>(RecoverySlot::Main)].has_value(); }
    void SetBorder(WindowHandle h);
    void ClearBorder();

    // ---- commands ----
    Protocol::CommandReply HandleCommand(const Protocol::CommandRequest& request);

    // ---- directions ----
    // Index into ws.Tiled of the nearest tile in the direction of the focused
    // one, or -1.
    std::int32_t DirectionalTarget(const Workspace& ws, Direction direction) const;
    // Index of the nearest other monitor in the direction, or -1.
    std::int32_t MonitorInDirection(std::int32_t monitor, Direction direction) const;
    // Index into ws.Tiled of the tile nearest the edge a crossing in the
    // direction enters by, or -1 for an empty list.
    static std::int32_t EdgeWindow(const Workspace& ws, Direction direction);
    // "focus" or "move" beyond the workspace: onto the nearest monitor.
    Protocol::CommandReply CrossMonitor(const Protocol::CommandRequest& request, Direction direction,
                                        Workspace& source);

    // ---- workspaces ----
    // Nothing changes when the windows of the workspace left cannot be
    // recorded as hidden: the failure is returned.
    std::optional<FileError> SwitchWorkspace(std::int32_t monitor, std::int32_t workspace, WindowHandle focus);
    Protocol::CommandReply SendToWorkspace(MonitorCtx& monitor, std::int32_t workspace, std::int32_t number);

    // ---- monitor changes ----
    void CheckDisplayChange();
    // probed: the displays as listed by the probe, not empty.
    void ApplyMonitorChanges(const std::vector<MonitorDesc>& probed);
    void NormalizeCloaks();

    // ---- resync ----
    // Where a window stood before a resync: its display, workspace, list and position.
    struct SavedPlacement {
        std::string Device;
        std::int32_t Ws = 0;
        bool Tiled = false;
        std::int32_t Order = 0;
        bool NoAutoFloat = false;
        std::int32_t Occurrence = 0;  // which display of that device name
        // Its last cell: where it still is should the next layout have no
        // room for it.
        RectI Cell;
        friend bool operator==(const SavedPlacement&, const SavedPlacement&) = default;
    };
    using FocusIndices = std::array<std::int32_t, MonitorCtx::WorkspaceCount>;
    void Resync();
    void RestorePlacements(const OrderedMap<WindowHandle, SavedPlacement>& saved,
                           const std::map<DisplayKey, FocusIndices>& focusByDisplay,
                           const std::optional<DisplayKey>& focusedDisplay);

    // ---- state and notifications ----
    Protocol::StateDto BuildState();
    void PublishEvent(std::string_view name);

    // ---- bootstrap ----
    void Bootstrap();
    void Adopt();
    void SeedFocusFromForeground();

    // ---- read-only views ----
    const std::vector<MonitorCtx>& Monitors() const { return monitors_; }
    std::optional<WindowLocation> LocationOf(WindowHandle h) const;
    std::size_t ManagedCount() const { return windowIndex_.Size(); }
    const ManagedWindow* FindManaged(WindowHandle h) const;
    bool IsHiddenByUs(WindowHandle h) const { return cloaked_.Contains(h); }
    std::vector<WindowHandle> HiddenByUs() const { return cloaked_.Keys(); }
    // Windows of the hidden set shown through the asynchronous fallback whose
    // show has not been seen carried out; they stay in the recovery file.
    std::vector<WindowHandle> PendingShows() const;
    std::optional<Tick> PendingRehideDue(WindowHandle h) const;
    std::size_t PendingNudgeCount() const { return pendingNudges_.size(); }
    const Config::SorvanConfig& Config() const { return config_; }
    const std::string& Version() const { return version_; }
    bool DryRun() const { return dryRun_; }
    bool Paused() const { return paused_; }
    bool Stopping() const { return stopping_; }
    std::uint32_t OwnPid() const { return ownPid_; }
    std::int32_t FocusedMonitor() const { return focusedMonitor_; }
    WindowHandle BorderHwnd() const { return borderHwnd_; }
    WindowHandle DragHwnd() const { return dragHwnd_; }
    std::optional<RectI> DragStartRect() const { return dragStartRect_; }
    Tick SuppressMinimizeUntil() const { return suppressMinimizeUntil_; }
    Tick DisplayChangedAt() const { return displayChangedAt_; }
    Tick MonitorRemovalSince() const { return monitorRemovalSince_; }
    Tick FocusGuardUntil() const { return focusGuardUntil_; }
    WindowHandle DeferredFocus() const { return deferredFocus_; }

private:
    friend class WindowManagerProbe;  // tests arrange states that later commands build

    // Hiding and showing windows raises focus events for them; for this long
    // the foreground landing on a window the daemon hid switches no workspace.
    static constexpr Tick FocusGuardMs = 1500;

    struct PendingNudge {
        WindowHandle Hwnd = 0;
        Tick Due = 0;
    };
    struct PendingRetile {
        Tick Due = 0;
        std::int32_t Monitor = 0;
    };

    Tick Now();
    ManagedWindow* FindManagedMutable(WindowHandle h);
    MonitorCtx& FocusedCtx();
    Workspace& WorkspaceAt(WindowLocation where);
    bool IsActive(WindowLocation where) const;
    static void FixFocusAfterRemoval(Workspace& ws, std::int32_t removedAt);
    // The foreground window, unless that reading may predate what was asked
    // of it (see Settled) or the daemon holds it hidden; 0 then.
    WindowHandle ForegroundAsSeen();
    // The foreground window (as seen) when it is managed on the focused
    // monitor's active workspace (tiled only when asked), else the focused
    // tiled window.
    std::optional<WindowHandle> CommandTarget(bool tiledOnly);
    // Writes the recovery file: the hidden set, the shows not seen yet and
    // the windows a previous instance left hidden; only when that differs
    // from what the last save wrote, unless `force`. While the recovery file
    // cannot be read they go to the pending file instead. A failure is logged
    // once per failing streak, the save made again at the next tick, and
    // returned.
    std::optional<FileError> SaveCloaked(bool force = false);
    // The first half of a hide: the windows join the hidden set and the
    // recovery file. When the file cannot be written they are taken out
    // again and the failure returned; nothing may be hidden then.
    std::optional<FileError> RecordHidden(const std::vector<WindowHandle>& handles);
    // The second half: hides windows RecordHidden recorded.
    void HideRecorded(const std::vector<WindowHandle>& handles);
    // The reply to a command whose hides could not be recorded.
    static Protocol::CommandReply Unrecorded(const FileError& failure);
    // Shows the windows of a recovery file that are still hidden; one that
    // stays hidden is kept as left hidden. `adopt`: a window shown at once
    // is taken over (after the start, which adopts every window itself).
    void RestoreRecords(const std::vector<CloakRecord>& records, bool adopt);
    // Reads the recovery files that could not be read so far.
    void ReadUnreadRecoveryFiles(bool adopt);
    // Whether a layout may put a window on this cell: not empty, and on a
    // display. A window is never squeezed to nothing or sent off-screen.
    bool Placeable(const RectI& cell) const;
    // One line when a monitor's windows first lack room, none until they
    // have it again.
    void NoteRoom(std::int32_t monitor, std::size_t unplaced, std::size_t count, const RectI& inner);
    // Drops a window a previous instance left hidden from the recovery file.
    void ForgetLeftHidden(WindowHandle h);
    CloakResult TryShow(WindowHandle h);
    // Shows a window of the hidden set again: it leaves the set, and unless
    // the show was done at once it stays in the recovery file as a show owed
    // until it is seen carried out. One whose hide is still on its way is
    // shown once that is carried out; one whose show the system refused is
    // tried again at a later tick. False when the window stays hidden (the
    // shell still cloaks it): it stays in the set. `sent` gets the window
    // when its show went out (see AfterShow).
    bool ShowFromHiddenSet(WindowHandle h, std::vector<WindowHandle>* sent = nullptr);
    // After a show of a window of the hidden set: Done, or a show owed (asked,
    // or refused and to be tried again) that keeps it in the recovery file.
    void NoteShow(const CloakRecord& record, CloakResult result);
    // Hides a window (it is in the hidden set), unless a hide or show of it
    // is on its way: then the hide waits until that is carried out.
    void AskHide(WindowHandle h);
    // What the daemon wants of the window's visibility now, sent unless an
    // ask of that kind is on its way.
    void SendWantedVisibility(WindowHandle h);
    // What follows a show that went out: a maximized window waiting for it
    // is restored, and a Chrome window is nudged into repainting.
    void AfterShow(WindowHandle h);
    // ShowWindow(SW_RESTORE), asked of the window's thread.
    void RestoreWindow(WindowHandle h);
    // Puts the window on its cell, unless a placement or restore of it is on
    // its way: then it is placed once that is carried out.
    void PlaceWindow(ManagedWindow& w, RectI cell);
    // The placement that waited, if the window is still one Retile places
    // and its cell is not the one last asked.
    void PlaceWanted(WindowHandle h);
    // The taskbars hidden or shown, asked of the shell's thread.
    void SendTaskbars(bool hide);
    // The system refused an ask of the window: logged once per streak.
    void NoteRefusal(WindowHandle h, std::string_view what);
    void EndRefusals(WindowHandle h);
    // A tiled window taken over maximized while it could not be restored is
    // restored now that it is shown.
    void RestoreOnceShown(WindowHandle h);
    // A managed window the daemon keeps hidden (on a hidden workspace, or
    // behind the monocle of the shown one) showed itself again: it is hidden
    // again once it settles, unless it is in the foreground. Each show event
    // postpones that; the settling of asks finds it only once.
    void NoteReappeared(WindowHandle h, WindowLocation where, bool postpone);
    // A streak of reappearances ends once the window stays hidden this long,
    // or leaves the hidden set.
    static constexpr Tick ReappearQuietMs = 5000;
    void EndReappearStreaks();
    // The window left the hidden set (or stayed hidden): its streak ends,
    // with a line for its count when it reappeared more than once.
    void EndReappearStreak(WindowHandle h);
    // The foreground on a window the daemon holds hidden is an echo of the
    // daemon's own hides and shows right after them, or while the window has
    // not carried out what was asked of it; it is looked at again (a
    // housekeeping step) once both have passed. True when deferred.
    bool DeferFocus(WindowHandle h);
    void ReviewDeferredFocus();
    void RestoreFromRecoveryFile();
    std::exception_ptr FinalCleanup();

    Protocol::CommandReply PauseCommand();
    Protocol::CommandReply RetileCommand();
    Protocol::CommandReply LayoutCommand(const Protocol::CommandRequest& request);
    Protocol::CommandReply ResizeCommand(const Protocol::CommandRequest& request);
    Protocol::CommandReply MonocleCommand();
    Protocol::CommandReply ReserveCommand(const Protocol::CommandRequest& request);
    Protocol::CommandReply FloatCommand();
    Protocol::CommandReply ResumeCommand();
    Protocol::CommandReply ReloadCommand();
    Protocol::CommandReply DirectionalCommand(const Protocol::CommandRequest& request);
    Protocol::CommandReply WorkspaceCommand(const Protocol::CommandRequest& request);
    // Brings the window to the foreground, or in dry-run mode says it would;
    // false for a window the daemon holds hidden or that is gone, which is
    // left alone, and when Windows refused the foreground.
    bool FocusOrLog(WindowHandle h);
    // After a switch or a send: the keys go to the desktop rather than stay
    // with a window now hidden (the cloak hides a window without taking the
    // focus from it).
    void FocusDesktopAfterHiding();
    void RebuildWindowIndex();
    std::vector<DisplayKey> MonitorKeys() const;

    std::string version_;
    bool dryRun_;
    EventHub& hub_;
    Config::SorvanConfig config_;
    Platform platform_;
    std::vector<MonitorCtx> monitors_;
    OrderedMap<WindowHandle, WindowLocation> windowIndex_;
    // The windows this daemon hid, with the identity kept for the recovery file.
    OrderedMap<WindowHandle, CloakRecord> cloaked_;
    // Windows a previous instance left hidden that could not be shown at start;
    // every save keeps them in the recovery file so the next start tries again.
    OrderedMap<WindowHandle, CloakRecord> leftHidden_;
    // The last save of the recovery file did not succeed: the file may not
    // match, so the next tick saves again.
    bool recoveryUnsaved_ = false;
    // What the last successful save wrote, and where; none: not known.
    std::optional<std::vector<CloakRecord>> lastSaved_;
    RecoverySlot lastSavedSlot_ = RecoverySlot::Main;
    // Per slot (Main, Pending): the file exists but could not be read yet,
    // and why. Such a file is neither replaced nor deleted until it reads.
    std::array<std::optional<FileError>, 2> unread_;
    // The pending file may hold records (written or read): it goes once the
    // recovery file holds them.
    bool pendingStale_ = false;
    // Displays whose windows lack room to be tiled (a gap or reserve too large).
    std::set<DisplayKey> noRoom_;
    // While a resync adopts windows: those managed before it, which no size
    // of theirs drops (the daemon may have made them that small).
    std::unordered_set<WindowHandle> managedBeforeResync_;
    // The present failing streak of saves has been logged.
    bool recoveryFailureLogged_ = false;
    // One ask of a kind on its way to a window's thread.
    struct SentAsk {
        std::uint64_t Seq = 0;  // when it was sent, in the order of asks
        // The first answered probe since it was sent that found the window
        // otherwise than asked; 0: none yet.
        Tick AnsweredSince = 0;
    };
    struct VisibilityAsk : SentAsk {
        bool Hide = false;
    };
    struct PlaceAsk : SentAsk {
        RectI Cell;                 // the cell it was asked for
        RectI Applied;              // the outer rectangle asked
        std::optional<RectI> Before;  // where the window was when it was asked
        bool Same = false;  // the last placement carried out, of a window still where it left it
    };
    // Per window (and taskbar), what was asked of its thread and not yet seen
    // carried out, and what waits to be sent.
    struct Outstanding {
        std::uint32_t Thread = 0;  // the window's thread; 0: not known
        std::optional<VisibilityAsk> Visibility;
        std::optional<SentAsk> Restore;
        std::optional<PlaceAsk> Place;
        // Wanted and not sent yet: behind the ask of its kind on its way, or
        // refused by the system. The hidden set says which way the window is
        // to be, its cell where.
        bool VisibilityWanted = false;
        bool RestoreWanted = false;
        bool PlaceWanted = false;
        std::optional<RectI> LastPlacedCell;  // the cell of the last placement asked
        // Set once a window of the hidden set is to be shown: it stays in the
        // recovery file until the show is seen, so a crash in between still
        // restores it.
        std::optional<CloakRecord> Shown;
        // A show taken as carried out while the window read hidden: it may
        // yet carry it out (a thread that answers probes but has not taken
        // what was posted), so its hidden reading decides nothing until it
        // is seen shown.
        bool ShowUnseen = false;
        bool Refusing = false;  // a streak of refused asks, logged at its start
    };
    // Whether an ask went out. One the system refused leaves its wish
    // (`wanted`) for the next tick; one it denied leaves the window
    // unmanaged at the next tick (`denied` names the ask for ControlDenied).
    bool WentOut(WindowHandle h, Posted posted, bool Outstanding::*wanted, std::string_view what,
                 std::string_view denied);
    OrderedMap<WindowHandle, Outstanding> asks_;
    Outstanding& AccountOf(WindowHandle h);
    // Probing within one message (a tick, a command, an event): each thread
    // at most once, and no more than the bounds per tick in all.
    struct ProbeAnswer {
        bool Answered = false;
        std::uint64_t AfterSeq = 0;  // the asks sent before it: an answer says nothing of later ones
    };
    struct ProbePass {
        std::map<std::uint32_t, ProbeAnswer> Answers;  // by thread
        std::size_t Probes = 0;
        std::size_t Silent = 0;
    };
    std::uint64_t askSeq_ = 0;
    SentAsk NewAsk() { return SentAsk{++askSeq_, 0}; }
    ProbePass probePass_;
    void NewProbePass() { probePass_ = ProbePass{}; }
    enum class Probe { Answered, Silent, NotReached };
    // `fresh`: the probe went out now (not an answer of this pass, nor a
    // thread known silent, which only a tick probes again).
    Probe ProbeThread(std::uint32_t thread, WindowHandle h, bool atTick, bool& fresh, std::uint64_t& afterSeq);
    // Threads whose last probe was not answered.
    std::set<std::uint32_t> silentThreads_;
    // After an answered probe: settles the asks of the window it has carried
    // out. With sendWanted, what waited behind them goes out; else it waits
    // for the next tick, or for the caller about to send it.
    // Only asks sent before the probe (up to afterSeq) are judged.
    void SettleWindow(WindowHandle h, std::uint64_t afterSeq, bool sendWanted, bool& fileChanged,
                      std::vector<WindowHandle>& undone);
    // A newer ask of a kind that is on its way: settles what the window has
    // carried out first (one probe of its thread in this message at most).
    void SettleNow(WindowHandle h);
    // Shows seen carried out of windows the daemon does not manage, for the
    // next tick to take over.
    std::vector<WindowHandle> seenShown_;
    // Threads the last tick's probing did not reach; first at the next.
    std::vector<std::uint32_t> unreachedThreads_;
    // The loop has ended: shows go out whatever is on its way, as no later
    // tick would send them.
    bool ending_ = false;
    // The taskbar windows the taskbar policy last asked to hide or show.
    std::vector<WindowHandle> taskbars_;
    // The taskbars' hide (true) or show waiting behind the one on its way,
    // or refused; none: nothing waits.
    std::optional<bool> taskbarsWanted_;
    bool taskbarsRefusing_ = false;
    // A foreground change left for later (see DeferFocus); 0: none.
    WindowHandle deferredFocus_ = 0;
    // While a resync adopts windows: a maximized one is not restored yet.
    bool resyncing_ = false;
    std::uint32_t ownPid_;
    Win32::ProcessRights rights_;
    // Found beyond the daemon's control (and logged once), with the process
    // it belonged to: never managed, unless the handle names another
    // process's window by now. Bounded: windows that are gone leave it once
    // it grows.
    OrderedMap<WindowHandle, std::uint32_t> uncontrollable_;
    // Windows whose ask was denied since the last tick, with the ask (a
    // literal). One entry per window.
    OrderedMap<WindowHandle, std::string_view> deniedAsks_;
    // True the first time the window is noted.
    bool NoteUncontrollable(WindowHandle h, std::uint32_t pid);
    bool paused_;
    std::vector<PendingNudge> pendingNudges_;
    OrderedMap<WindowHandle, Tick> pendingRehides_;
    struct ReappearStreak {
        std::uint32_t Count = 0;
        Tick QuietSince = 0;
    };
    OrderedMap<WindowHandle, ReappearStreak> reappearStreaks_;
    // Windows of the hidden set whose hide went the ShowWindow way.
    std::set<WindowHandle> hiddenByShowWindow_;
    std::vector<PendingRetile> pendingRetiles_;
    WindowHandle borderHwnd_ = 0;
    WindowHandle dragHwnd_ = 0;
    std::optional<RectI> dragStartRect_;
    Tick dragReleasedAt_ = 0;
    Tick displayChangedAt_ = 0;
    Tick monitorRemovalSince_ = 0;
    Tick displaysCheckedAt_ = 0;  // the last look at the displays with no change pending
    Tick suppressMinimizeUntil_ = 0;
    Tick focusGuardUntil_ = 0;
    Tick nextTaskbarCheck_ = 0;
    std::int32_t focusedMonitor_ = 0;
    std::int32_t seenSubscriberGeneration_ = 0;
    bool stopping_ = false;
};

}  // namespace Sorvan::Runtime

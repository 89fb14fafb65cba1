/*
 * Exercises CloakStore, which keeps a list of cloak records as two text files: a recovery file
 * with one handle per CRLF-ended line, and an owners file with "handle pid class" lines for
 * records that carry an identity. Tests write through Save, read through Load, and check the files
 * directly with the harness's ReadShared, FileExists and WriteFileBytes. Save gives an empty
 * optional on success and a FileError with path and reason on failure; Load gives a RecoveryLoad
 * whose State is Read, Absent or Unreadable. Held keeps a file open without sharing to make reads
 * and replacements fail. Most tests end with an empty save, which deletes both files.
 */
#include <gtest/gtest.h>

#include <shlobj.h>

#include "Harness.h"
#include "Sorvan/Win32/Adapters/CloakPersistence.h"
#include "Sorvan/Win32/Adapters/KnownFolders.h"
#include "support/Text.h"

using namespace AdapterTests;
using namespace Sorvan;
using Runtime::CloakRecord;
using Runtime::RecoveryLoad;
using Sorvan::Win32::CloakStore;

namespace {

using Outcome = RecoveryLoad::Outcome;

// Pid and class default to empty; such a record is written to the recovery file only, with no
// owners line.
CloakRecord Rec(WindowHandle h, std::optional<std::uint32_t> pid = std::nullopt,
                std::optional<std::string> cls = std::nullopt) {
    CloakRecord r;
    r.Hwnd = h;
    r.Pid = pid;
    r.ClassName = std::move(cls);
    return r;
}

// True when the save succeeded.
bool Saved(const CloakStore& store, const std::vector<CloakRecord>& records) { return !store.Save(records); }

// On a load that did not read, the failure message carries the error's path and reason; the
// records are still returned so the caller's comparison also runs.
std::vector<CloakRecord> Records(const RecoveryLoad& load) {
    EXPECT_EQ(load.State, Outcome::Read) << load.Error.Path << ": " << load.Error.Reason;
    return load.Records;
}

// Another program holds the file open without sharing (a scanner, a backup).
class Held {
public:
    // Share mode 0 makes any other open of the file fail with a sharing violation while this
    // object lives; with OPEN_EXISTING an absent file leaves h_ invalid and Holds false.
    explicit Held(const std::wstring& path)
        : h_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~Held() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    bool Holds() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// Each save replaces both files wholesale rather than appending, as the second and third saves
// show.
TEST(CloakPersistence, SaveWritesReplacesAndDeletesBothFiles) {
    ScratchFolder dir;
    const CloakStore store(dir.File(L"data\\sorvan"));  // missing folders are created
    // Record 22136 has no pid or class, so it is listed in the recovery file but gets no owners
    // line.
    EXPECT_TRUE(Saved(store, {Rec(4660, 1200, "Notepad"), Rec(22136)}));
    EXPECT_EQ(ReadShared(store.RecoveryFile()), "4660\r\n22136\r\n");
    EXPECT_EQ(ReadShared(store.OwnersFile()), "4660 1200 Notepad\r\n");

    // Negative handles are written as signed decimal, -7.
    EXPECT_TRUE(Saved(store, {Rec(-7, 9, "Chrome_WidgetWin_1")}));
    EXPECT_EQ(ReadShared(store.RecoveryFile()), "-7\r\n");
    EXPECT_EQ(ReadShared(store.OwnersFile()), "-7 9 Chrome_WidgetWin_1\r\n");

    EXPECT_TRUE(Saved(store, {Rec(5)}));  // no identity left: the owners file goes
    EXPECT_EQ(ReadShared(store.RecoveryFile()), "5\r\n");
    EXPECT_FALSE(FileExists(store.OwnersFile()));

    EXPECT_TRUE(Saved(store, {Rec(6, 1, "A")}));
    // An empty list deletes both files rather than writing empty ones.
    EXPECT_TRUE(Saved(store, {}));
    EXPECT_FALSE(FileExists(store.RecoveryFile()));
    EXPECT_FALSE(FileExists(store.OwnersFile()));
    EXPECT_TRUE(Saved(store, {}));  // deleting what is not there is fine

    // No temporary file is left behind in the folder.
    ASSERT_TRUE(FileExists(dir.File(L"data\\sorvan")));
    EXPECT_EQ(Sorvan::WineTest::EntryNames(dir.File(L"data\\sorvan")), std::vector<std::wstring>{});
    // RemoveDirectoryW removes only an empty folder, so the inner folder goes first.
    RemoveDirectoryW(dir.File(L"data\\sorvan").c_str());
    RemoveDirectoryW(dir.File(L"data").c_str());
}

TEST(CloakPersistence, LoadParsesAndJoinsIdentitiesAndLeavesTheFiles) {
    ScratchFolder dir;
    const CloakStore store(dir.Path());
    // Trace: " 123 " reads as 123 with the blanks ignored, "+456" as 456, "-7" as -7; "0x10",
    // "abc" and the blank line are dropped; the last "456" is read although it has no CRLF.
    const std::string handles = " 123 \r\n+456\r\n-7\r\n0x10\r\nabc\r\n\r\n456";
    // Owners are joined by handle: both 456 entries take pid 77 and class Notepad, and the 999
    // line matches no handle and adds nothing.
    const std::string owners = "456 77 Notepad\r\n999 1 Stale\r\n";
    ASSERT_TRUE(WriteFileBytes(store.RecoveryFile(), handles));
    ASSERT_TRUE(WriteFileBytes(store.OwnersFile(), owners));
    // Duplicate handles are kept, not merged: 456 appears twice, each with its identity.
    const std::vector<CloakRecord> expected{Rec(123), Rec(456, 77, "Notepad"), Rec(-7), Rec(456, 77, "Notepad")};
    EXPECT_EQ(Records(store.Load()), expected);
    // Only the next save replaces them: a kill before it loses nothing.
    EXPECT_EQ(ReadShared(store.RecoveryFile()), handles);
    EXPECT_EQ(ReadShared(store.OwnersFile()), owners);
    // A second load gives the same records, since Load leaves both files untouched.
    EXPECT_EQ(Records(store.Load()), expected);
    EXPECT_TRUE(Saved(store, {}));
    EXPECT_TRUE(dir.Names().empty());
}

TEST(CloakPersistence, LoadWithoutARecoveryFileFindsItAbsent) {
    ScratchFolder dir;
    const CloakStore store(dir.Path());
    EXPECT_EQ(store.Load().State, Outcome::Absent);
    // A leftover owners file without its partner describes nothing and goes.
    ASSERT_TRUE(WriteFileBytes(store.OwnersFile(), "1 2 X\r\n"));
    EXPECT_EQ(store.Load().State, Outcome::Absent);
    EXPECT_FALSE(FileExists(store.OwnersFile()));
    // A folder where the file belongs is no recovery file either.
    ASSERT_TRUE(CreateDirectoryW(store.RecoveryFile().c_str(), nullptr));
    EXPECT_EQ(store.Load().State, Outcome::Absent);
    RemoveDirectoryW(store.RecoveryFile().c_str());
}

TEST(CloakPersistence, SaveThenLoadRoundTrips) {
    ScratchFolder dir;
    const CloakStore store(dir.Path());
    // Class names with blanks, a backslash and non-ASCII UTF-8 survive unchanged, as do the most
    // negative 64-bit handle and a record whose pid is 0 and class is empty.
    const std::vector<CloakRecord> saved{Rec(0x10010, 4242, "Class with blanks \\ and \xC3\xA9"), Rec(0x20020),
                                         Rec(INT64_MIN, 0, "")};
    ASSERT_TRUE(Saved(store, saved));
    EXPECT_EQ(Records(store.Load()), saved);
    ASSERT_TRUE(Saved(store, {}));
    EXPECT_TRUE(dir.Names().empty());
}

// A file held without sharing cannot be read: the load says so, with the
// file and the system's words, rather than find nothing; whichever of the
// two files is held.
TEST(CloakPersistence, AFileThatCannotBeReadIsToldApartFromNone) {
    ScratchFolder dir;
    const CloakStore store(dir.Path());
    ASSERT_TRUE(Saved(store, {Rec(1, 2, "A"), Rec(3, 4, "B")}));
    // Each file is held in turn; both cases must give Unreadable rather than a partial read.
    for (const std::wstring* held : {&store.RecoveryFile(), &store.OwnersFile()}) {
        SCOPED_TRACE(WineTest::Narrow(*held));
        {
            Held holder(*held);
            ASSERT_TRUE(holder.Holds());
            const RecoveryLoad load = store.Load();
            EXPECT_EQ(load.State, Outcome::Unreadable);
            EXPECT_TRUE(load.Records.empty()) << "nothing of it is taken";
            // The error names the held file, so a caller can tell which of the two failed.
            EXPECT_EQ(load.Error.Path, WineTest::Narrow(*held));
            EXPECT_FALSE(load.Error.Reason.empty());
            // The reason carries the system's error number in parentheses.
            EXPECT_NE(load.Error.Reason.find("(32)"), std::string::npos) << load.Error.Reason;  // sharing violation
        }
        // Once the holder's scope has closed the handle, the same store reads both records again,
        // so the failed load changed nothing on disk.
        EXPECT_EQ(Records(store.Load()), (std::vector<CloakRecord>{Rec(1, 2, "A"), Rec(3, 4, "B")}));
    }
    ASSERT_TRUE(Saved(store, {}));
}

TEST(CloakPersistence, AFailedSaveSaysWhichFileAndWhyAndLeavesTheFilesAsTheyWere) {
    ScratchFolder dir;
    const CloakStore store(dir.Path());
    ASSERT_TRUE(Saved(store, {Rec(1, 2, "A")}));
    {
        // Another program holds the file open without sharing: the save cannot replace it.
        Held holder(store.RecoveryFile());
        ASSERT_TRUE(holder.Holds());
        // Both a replacing save and a deleting (empty) save must fail while the file is held.
        for (const std::vector<CloakRecord>& records : {std::vector<CloakRecord>{Rec(3)}, std::vector<CloakRecord>{}}) {
            const std::optional<Runtime::FileError> failure = store.Save(records);
            ASSERT_TRUE(failure);
            // The failure names the recovery file, the one that is held.
            EXPECT_EQ(failure->Path, WineTest::Narrow(store.RecoveryFile()));
            EXPECT_FALSE(failure->Reason.empty());
        }
    }
    // After the failed saves both files keep their earlier content; the owners file was not
    // rewritten on its own.
    EXPECT_EQ(ReadShared(store.RecoveryFile()), "1\r\n");
    EXPECT_EQ(ReadShared(store.OwnersFile()), "1 2 A\r\n");  // kept with the handles it describes
    // No entry whose name contains ".tmp" remains after the failed saves.
    for (const auto& n : dir.Names()) EXPECT_EQ(n.find(L".tmp"), std::wstring::npos) << "temporary file left behind";

    // A read-only file cannot be deleted (access denied).
    ASSERT_TRUE(SetFileAttributesW(store.RecoveryFile().c_str(), FILE_ATTRIBUTE_READONLY));
    // An empty save has to delete the recovery file; the read-only attribute makes that fail, and
    // the reason carries error number 5.
    const std::optional<Runtime::FileError> denied = store.Save({});
    ASSERT_TRUE(denied);
    EXPECT_NE(denied->Reason.find("(5)"), std::string::npos) << denied->Reason;
    // The failed delete leaves both files: the record still loads with its owner identity.
    EXPECT_EQ(Records(store.Load()), (std::vector<CloakRecord>{Rec(1, 2, "A")}));
    EXPECT_TRUE(FileExists(store.OwnersFile()));
    // Clearing the attribute lets the later saves delete the file again.
    SetFileAttributesW(store.RecoveryFile().c_str(), FILE_ATTRIBUTE_NORMAL);

    // A folder where the file belongs: nothing can be written there, until it goes.
    ASSERT_TRUE(Saved(store, {}));
    ASSERT_TRUE(CreateDirectoryW(store.RecoveryFile().c_str(), nullptr));
    // With a directory at that path a non-empty save fails naming the recovery file, and an empty
    // save fails too.
    const std::optional<Runtime::FileError> blocked = store.Save({Rec(4, 5, "B")});
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->Path, WineTest::Narrow(store.RecoveryFile()));
    EXPECT_FALSE(Saved(store, {}));
    // Once the directory goes, the same records save normally: a failed save leaves nothing in the
    // store that blocks later saves.
    ASSERT_TRUE(RemoveDirectoryW(store.RecoveryFile().c_str()));
    EXPECT_TRUE(Saved(store, {Rec(4, 5, "B")}));
    EXPECT_EQ(ReadShared(store.RecoveryFile()), "4\r\n");
    EXPECT_TRUE(Saved(store, {}));
    EXPECT_TRUE(dir.Names().empty()) << "no temporary file is left behind";
}

// Checks the fixed layout under LocalAppData\sorvan: each recovery slot has its own recovery and
// owners file, and KnownFolders reports the same paths.
TEST(CloakPersistence, TheDaemonsFilesLiveInTheDataFolder) {
    const std::wstring local = Sorvan::WineTest::KnownFolder(FOLDERID_LocalAppData);
    ASSERT_FALSE(local.empty());
    const std::wstring expected = local + L"\\sorvan";
    using Runtime::RecoverySlot;
    // Store returns a reference to one store per slot.
    const CloakStore& main = Win32::CloakPersistence::Store(RecoverySlot::Main);
    const CloakStore& pending = Win32::CloakPersistence::Store(RecoverySlot::Pending);
    EXPECT_EQ(Win32::KnownFolders::DataFolder(), expected);
    EXPECT_EQ(main.RecoveryFile(), expected + L"\\cloaked.txt");
    EXPECT_EQ(main.OwnersFile(), expected + L"\\cloaked-owners.txt");
    EXPECT_EQ(pending.RecoveryFile(), expected + L"\\cloaked-pending.txt");
    EXPECT_EQ(pending.OwnersFile(), expected + L"\\cloaked-pending-owners.txt");
    EXPECT_EQ(Win32::KnownFolders::CloakFile(), main.RecoveryFile());
    EXPECT_EQ(Win32::KnownFolders::CloakPendingFile(), pending.RecoveryFile());
    EXPECT_EQ(Win32::KnownFolders::TaskbarMarker(), expected + L"\\taskbar-hidden");
    EXPECT_EQ(Win32::KnownFolders::LogFile(), expected + L"\\sorvand.log");

    // The real store on disk: written, replaced, read back and deleted.
    if (FileExists(expected + L"\\cloaked.txt")) GTEST_SKIP() << "a recovery file of a real run is present";
    // This part writes into the real data folder, so skipping when a real run's file is present
    // keeps that recovery list from being overwritten or deleted.
    EXPECT_TRUE(Saved(main, {Rec(4660), Rec(22136)}));
    EXPECT_EQ(ReadShared(expected + L"\\cloaked.txt"), "4660\r\n22136\r\n");
    EXPECT_TRUE(Saved(main, {Rec(99, 5, "W")}));
    EXPECT_EQ(ReadShared(expected + L"\\cloaked.txt"), "99\r\n");
    EXPECT_EQ(Records(main.Load()), (std::vector<CloakRecord>{Rec(99, 5, "W")}));
    // The closing empty save deletes both real files, so no recovery or owners file is left
    // behind.
    EXPECT_TRUE(Saved(main, {}));
    EXPECT_FALSE(FileExists(expected + L"\\cloaked.txt"));
    EXPECT_FALSE(FileExists(expected + L"\\cloaked-owners.txt"));
}

}  // namespace

#include <gtest/gtest.h>

#include <shlobj.h>

#include "Harness.h"
#include "Sorvan/Win32/Adapters/CloakPersistence.h"
#include "Sorvan/Win32/Adapters/KnownFolders.h"

using namespace AdapterTests;
using namespace Sorvan;
using Runtime::CloakRecord;
using Sorvan::Win32::CloakStore;

namespace {

CloakRecord Rec(WindowHandle h, std::optional<std::uint32_t> pid = std::nullopt,
                std::optional<std::string> cls = std::nullopt) {
    CloakRecord r;
    r.Hwnd = h;
    r.Pid = pid;
    r.ClassName = std::move(cls);
    return r;
}

TEST(CloakPersistence, SaveWritesReplacesAndDeletesBothFiles) {
    ScratchFolder dir;
    const CloakStore store(dir.File(L"data\\sorvan"));  // missing folders are created
    EXPECT_TRUE(store.Save({Rec(4660, 1200, "Notepad"), Rec(22136)}));
    EXPECT_EQ(ReadShared(store.RecoveryFile()), "4660\r\n22136\r\n");
    EXPECT_EQ(ReadShared(store.OwnersFile()), "4660 1200 Notepad\r\n");

    EXPECT_TRUE(store.Save({Rec(-7, 9, "Chrome_WidgetWin_1")}));
    EXPECT_EQ(ReadShared(store.RecoveryFile()), "-7\r\n");
    EXPECT_EQ(ReadShared(store.OwnersFile()), "-7 9 Chrome_WidgetWin_1\r\n");

    EXPECT_TRUE(store.Save({Rec(5)}));  // no identity left: the owners file goes
    EXPECT_EQ(ReadShared(store.RecoveryFile()), "5\r\n");
    EXPECT_FALSE(FileExists(store.OwnersFile()));

    EXPECT_TRUE(store.Save({Rec(6, 1, "A")}));
    EXPECT_TRUE(store.Save({}));
    EXPECT_FALSE(FileExists(store.RecoveryFile()));
    EXPECT_FALSE(FileExists(store.OwnersFile()));
    EXPECT_TRUE(store.Save({}));  // deleting what is not there is fine

    // No temporary file is left behind in the folder.
    ASSERT_TRUE(FileExists(dir.File(L"data\\sorvan")));
    EXPECT_EQ(Sorvan::WineTest::EntryNames(dir.File(L"data\\sorvan")), std::vector<std::wstring>{});
    RemoveDirectoryW(dir.File(L"data\\sorvan").c_str());
    RemoveDirectoryW(dir.File(L"data").c_str());
}

TEST(CloakPersistence, LoadParsesAndJoinsIdentitiesAndLeavesTheFiles) {
    ScratchFolder dir;
    const CloakStore store(dir.Path());
    const std::string handles = " 123 \r\n+456\r\n-7\r\n0x10\r\nabc\r\n\r\n456";
    const std::string owners = "456 77 Notepad\r\n999 1 Stale\r\n";
    ASSERT_TRUE(WriteFileBytes(store.RecoveryFile(), handles));
    ASSERT_TRUE(WriteFileBytes(store.OwnersFile(), owners));
    const std::vector<CloakRecord> expected{Rec(123), Rec(456, 77, "Notepad"), Rec(-7), Rec(456, 77, "Notepad")};
    EXPECT_EQ(store.Load(), expected);
    // Only the next save replaces them: a kill before it loses nothing.
    EXPECT_EQ(ReadShared(store.RecoveryFile()), handles);
    EXPECT_EQ(ReadShared(store.OwnersFile()), owners);
    EXPECT_EQ(store.Load(), expected);
    EXPECT_TRUE(store.Save({}));
    EXPECT_TRUE(dir.Names().empty());
}

TEST(CloakPersistence, LoadWithoutARecoveryFileReturnsNothing) {
    ScratchFolder dir;
    const CloakStore store(dir.Path());
    EXPECT_TRUE(store.Load().empty());
    // A leftover owners file without its partner describes nothing and goes.
    ASSERT_TRUE(WriteFileBytes(store.OwnersFile(), "1 2 X\r\n"));
    EXPECT_TRUE(store.Load().empty());
    EXPECT_FALSE(FileExists(store.OwnersFile()));
}

TEST(CloakPersistence, SaveThenLoadRoundTrips) {
    ScratchFolder dir;
    const CloakStore store(dir.Path());
    const std::vector<CloakRecord> saved{Rec(0x10010, 4242, "Class with blanks \\ and \xC3\xA9"), Rec(0x20020),
                                         Rec(INT64_MIN, 0, "")};
    ASSERT_TRUE(store.Save(saved));
    EXPECT_EQ(store.Load(), saved);
    ASSERT_TRUE(store.Save({}));
    EXPECT_TRUE(dir.Names().empty());
}

TEST(CloakPersistence, AFailedSaveSaysSoAndLeavesTheFilesAsTheyWere) {
    ScratchFolder dir;
    const CloakStore store(dir.Path());
    ASSERT_TRUE(store.Save({Rec(1, 2, "A")}));
    {
        // Another program holds the file open without sharing: the save cannot replace it.
        HANDLE locked = CreateFileW(store.RecoveryFile().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(locked, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(store.Save({Rec(3)}));
        EXPECT_FALSE(store.Save({}));
        EXPECT_TRUE(store.Load().empty());  // unreadable: nothing parsed
        CloseHandle(locked);
    }
    EXPECT_EQ(ReadShared(store.RecoveryFile()), "1\r\n");
    EXPECT_EQ(ReadShared(store.OwnersFile()), "1 2 A\r\n");  // kept with the handles it describes
    for (const auto& n : dir.Names()) EXPECT_EQ(n.find(L".tmp"), std::wstring::npos) << "temporary file left behind";

    // A read-only file cannot be deleted (access denied).
    ASSERT_TRUE(SetFileAttributesW(store.RecoveryFile().c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(store.Save({}));
    EXPECT_EQ(store.Load(), (std::vector<CloakRecord>{Rec(1, 2, "A")}));
    EXPECT_TRUE(FileExists(store.OwnersFile()));
    SetFileAttributesW(store.RecoveryFile().c_str(), FILE_ATTRIBUTE_NORMAL);

    // A folder where the file belongs: nothing can be written there, until it goes.
    ASSERT_TRUE(store.Save({}));
    ASSERT_TRUE(CreateDirectoryW(store.RecoveryFile().c_str(), nullptr));
    EXPECT_FALSE(store.Save({Rec(4, 5, "B")}));
    EXPECT_FALSE(store.Save({}));
    EXPECT_TRUE(store.Load().empty());
    ASSERT_TRUE(RemoveDirectoryW(store.RecoveryFile().c_str()));
    EXPECT_TRUE(store.Save({Rec(4, 5, "B")}));
    EXPECT_EQ(ReadShared(store.RecoveryFile()), "4\r\n");
    EXPECT_TRUE(store.Save({}));
    EXPECT_TRUE(dir.Names().empty()) << "no temporary file is left behind";
}

TEST(CloakPersistence, TheDaemonsFilesLiveInTheDataFolder) {
    const std::wstring local = Sorvan::WineTest::KnownFolder(FOLDERID_LocalAppData);
    ASSERT_FALSE(local.empty());
    const std::wstring expected = local + L"\\sorvan";
    EXPECT_EQ(Win32::KnownFolders::DataFolder(), expected);
    EXPECT_EQ(Win32::CloakPersistence::Store().RecoveryFile(), expected + L"\\cloaked.txt");
    EXPECT_EQ(Win32::CloakPersistence::Store().OwnersFile(), expected + L"\\cloaked-owners.txt");
    EXPECT_EQ(Win32::KnownFolders::TaskbarMarker(), expected + L"\\taskbar-hidden");
    EXPECT_EQ(Win32::KnownFolders::LogFile(), expected + L"\\sorvand.log");

    // The real store on disk: written, replaced, read back and deleted.
    if (FileExists(expected + L"\\cloaked.txt")) GTEST_SKIP() << "a recovery file of a real run is present";
    EXPECT_TRUE(Win32::CloakPersistence::Save({Rec(4660), Rec(22136)}));
    EXPECT_EQ(ReadShared(expected + L"\\cloaked.txt"), "4660\r\n22136\r\n");
    EXPECT_TRUE(Win32::CloakPersistence::Save({Rec(99, 5, "W")}));
    EXPECT_EQ(ReadShared(expected + L"\\cloaked.txt"), "99\r\n");
    EXPECT_EQ(Win32::CloakPersistence::Load(), (std::vector<CloakRecord>{Rec(99, 5, "W")}));
    EXPECT_TRUE(Win32::CloakPersistence::Save({}));
    EXPECT_FALSE(FileExists(expected + L"\\cloaked.txt"));
    EXPECT_FALSE(FileExists(expected + L"\\cloaked-owners.txt"));
}

}  // namespace

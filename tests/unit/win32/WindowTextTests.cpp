/*
 * Tests ExeFileName. It keeps what follows the last backslash or forward slash of a UTF-16 path,
 * with case unchanged, as UTF-8. A path ending in a separator gives an empty name.
 */
#include <gtest/gtest.h>

#include "Sorvan/Win32/WindowText.h"

using namespace Sorvan::Win32;

namespace {

TEST(WindowText, ExeFileNameIsTheLastPathComponent) {
    EXPECT_EQ(ExeFileName(u"C:\\Windows\\System32\\notepad.exe"), "notepad.exe");
    EXPECT_EQ(ExeFileName(u"Z:\\work/build/bin/sorvan-test-driver.exe"), "sorvan-test-driver.exe");
    EXPECT_EQ(ExeFileName(u"Z:/a\\b/c.EXE"), "c.EXE");
    EXPECT_EQ(ExeFileName(u"plain.exe"), "plain.exe");
    EXPECT_EQ(ExeFileName(u"C:\\dir\\"), "");
    EXPECT_EQ(ExeFileName(u"C:\\\u00FCber\\\u00E9.exe"), "\xC3\xA9.exe");
}

}  // namespace

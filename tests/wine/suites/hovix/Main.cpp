// This suite's program doubles as a command that hovix starts: with
// "--hovix-marker" it notes how it was started. Otherwise it runs the tests.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "HovixBench.h"

int main(int argc, char** argv) {
    int wargc = 0;
    if (LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &wargc)) {
        const int code = HovixBench::RunHelperMode(wargc, wargv);
        LocalFree(wargv);
        if (code >= 0) return code;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// hovix: the hotkey daemon's entry point.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::fputs("hovix 0.1.3\n", stdout);
            return 0;
        }
    }
    std::fputs("hovix: hotkeys are not built yet in this version\n", stderr);
    return 1;
}

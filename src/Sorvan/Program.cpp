// sorvand: the tiling daemon's entry point.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("sorvand 0.1.6\n", stdout);
            return 0;
        }
    }
    std::fputs("sorvand: the daemon is not built yet in this version\n", stderr);
    return 3;
}

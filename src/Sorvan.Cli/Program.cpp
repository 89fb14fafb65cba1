// sorvan: the command-line client's entry point.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::fputs("sorvan 0.1.6\n", stdout);
        return 0;
    }
    std::fputs("sorvan: commands are not built yet in this version\n", stderr);
    return 1;
}

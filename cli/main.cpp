// quarvex: command-line front end (compare, extract, update).
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::printf("quarvex %s\n", QVR_VERSION);
        return 0;
    }
    std::fprintf(stderr, "usage: quarvex --version\n");
    return 2;
}

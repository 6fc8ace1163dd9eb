// A program the installer tests download and run: writes "elf" and a line
// end into the file named by NW_MARKER.
#include <cstdio>
#include <cstdlib>

int main()
{
    const char* path = std::getenv("NW_MARKER");
    if (!path)
        return 2;
    std::FILE* f = std::fopen(path, "w");
    if (!f)
        return 1;
    std::fputs("elf\n", f);
    return std::fclose(f) == 0 ? 0 : 1;
}

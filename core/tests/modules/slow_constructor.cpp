// A library whose constructor never returns: a thread that loads it stays inside dlopen, holding
// the loader's lock, for the crash handler's tests. When KAVRA_TEST_CONSTRUCTOR_FD names a file
// descriptor, one byte written there tells that the constructor runs.
#include <cstdlib>

#include <unistd.h>

__attribute__((constructor)) static void NeverReturns()
{
    if (const char* fd = std::getenv("KAVRA_TEST_CONSTRUCTOR_FD")) {
        const char byte = 1;
        if (write(std::atoi(fd), &byte, 1) != 1) _exit(103);
    }
    for (;;) pause();
}

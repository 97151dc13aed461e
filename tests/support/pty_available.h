// Whether this system gives pseudo-terminals, decided once per test class: the pty tests
// call ZR_REQUIRE_PTYS() in initTestCase and skip as a whole where there are none, and a
// pty that then fails to open in one test is a failure of that test. QSKIP comes from the
// test program's own QtTest.
#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#endif

inline bool ptysAvailable() {
#ifdef Q_OS_UNIX
    const int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0)
        return false;
    close(fd);
    return true;
#else
    return false;
#endif
}

#define ZR_REQUIRE_PTYS()                                                                          \
    do {                                                                                           \
        if (!ptysAvailable())                                                                      \
            QSKIP("no pseudo-terminals here");                                                     \
    } while (false)

// The main function of a window test: the program's application around the test object, and at
// exit a check that every thread the windows, the player, SDL and Qt started has ended. A thread
// still running (or still ending) at exit races the leak checker, which stops every thread
// then and can crash on one that is going away.
#pragma once

#include "VidmarnApplication.h"

#include <QTest>

namespace vm::test {

// Registers the exit-time check: it runs after the exit-time clean-up of everything set up
// later (Qt's D-Bus thread is joined there) and before the leak check, which the sanitizer
// registered first. With threads left after a short grace for the kernel to reap them, it
// names them and ends the program with exit code 1.
void CheckThreadsEndedAtExit();

template<class Test> int RunWindowTest(int argc, char **argv)
{
    CheckThreadsEndedAtExit();
    TVidmarnApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace vm::test

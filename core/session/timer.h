// A one-shot timer as the session needs it: the response time-out and the pause before a
// retry. The window wires a QTimer, the command line its own clock, tests a fake.
#pragma once

#include <functional>

class Timer {
public:
    virtual ~Timer() = default;

    // fn runs once, ms from now, unless stop() or another start() comes first.
    virtual void start(int ms, std::function<void()> fn) = 0;
    virtual void stop() = 0;
};

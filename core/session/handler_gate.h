// Marks "a handler is running" so that the port's events (OnComm) wait until it has
// returned, even while it shows a modal box (which runs a nested event loop). One owner
// opens it around every handler, OnComm included; the port only waits on it.
#pragma once

#include <functional>
#include <utility>
#include <vector>

class HandlerGate {
public:
    class Scope {
    public:
        explicit Scope(HandlerGate& gate) : m_gate(gate) { ++m_gate.m_depth; }
        ~Scope() { m_gate.leave(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        HandlerGate& m_gate;
    };

    bool busy() const { return m_depth > 0; }

    // Runs fn now when no handler runs, else once the outermost handler is done.
    void callWhenIdle(std::function<void()> fn) {
        if (busy())
            m_waiting.push_back(std::move(fn));
        else
            fn();
    }

private:
    void leave() {
        if (--m_depth > 0)
            return;
        auto waiting = std::move(m_waiting);
        m_waiting.clear();
        for (auto& fn : waiting)
            fn();
    }

    int m_depth = 0;
    std::vector<std::function<void()>> m_waiting;
};

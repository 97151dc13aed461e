// Test helper (POSIX only): what a fixture leaves outside its process (a temporary
// directory, the serial lock the tool holds) is removed even when the process dies of a
// signal: Qt Test's function time-out aborts, ctest's time-out terminates, and no
// destructor runs then. Only the async-signal-safe fork, execve and waitpid are used.
#pragma once

#include <QFile>
#include <QString>

#include <array>
#include <csignal>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

class ExitCleanup {
public:
    explicit ExitCleanup(const QString& dir) {
        copy(m_dir, dir);
        // A signal handler has no other way to its data: one cleanup at a time.
        s_active = this;
        struct sigaction action {};
        action.sa_handler = &ExitCleanup::onSignal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &action, &m_previous[i]);
    }
    ~ExitCleanup() {
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &m_previous[i], nullptr);
        s_active = nullptr;
    }
    ExitCleanup(const ExitCleanup&) = delete;
    ExitCleanup& operator=(const ExitCleanup&) = delete;

    // The lock file this process holds now; empty for none.
    void setLockFile(const QString& path) { copy(m_lock, path); }

private:
    static constexpr std::array<int, 5> kSignals{SIGABRT, SIGTERM, SIGINT, SIGSEGV, SIGBUS};

    static void copy(char (&to)[4096], const QString& from) {
        const QByteArray bytes = QFile::encodeName(from);
        const std::size_t n = std::min<std::size_t>(std::size_t(bytes.size()), sizeof to - 1);
        std::memcpy(to, bytes.constData(), n);
        to[n] = '\0';
    }

    static void onSignal(int sig) {
        if (ExitCleanup* self = s_active) {
            s_active = nullptr;
            const pid_t child = fork();
            if (child == 0) {
                char rm[] = "/bin/rm";
                char flags[] = "-rf";
                char* argv[] = {rm, flags, self->m_dir, self->m_lock[0] ? self->m_lock : nullptr,
                                nullptr};
                char* envp[] = {nullptr};
                execve(rm, argv, envp);
                _exit(127);
            }
            if (child > 0)
                waitpid(child, nullptr, 0);
        }
        signal(sig, SIG_DFL);
        raise(sig);
    }

    inline static ExitCleanup* s_active = nullptr;
    char m_dir[4096] = {};
    char m_lock[4096] = {};
    std::array<struct sigaction, kSignals.size()> m_previous{};
};

// Test helper (POSIX only): runs a step as a user that file permissions bind. As an
// ordinary user the step runs in this process; as root it runs in a child process that
// has switched to "nobody", and the files it needs are handed to that user first.
#pragma once

#include <QString>

#include <functional>
#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

class Unprivileged {
public:
    // nullopt, with the reason in whyNot, when no such user can be used here.
    static std::optional<Unprivileged> find(QString* whyNot) {
        if (geteuid() != 0)
            return Unprivileged(getuid(), getgid(), false);
        const passwd* pw = getpwnam("nobody");
        if (!pw || pw->pw_uid == 0) {
            *whyNot =
                QStringLiteral("running as root and there is no user \"nobody\" to switch to");
            return std::nullopt;
        }
        return Unprivileged(pw->pw_uid, pw->pw_gid, true);
    }

    // A user other than the one running the test: only root can switch to one.
    static std::optional<Unprivileged> other(QString* whyNot) {
        if (geteuid() != 0) {
            *whyNot = QStringLiteral("needs another user, which only root can switch to");
            return std::nullopt;
        }
        return find(whyNot);
    }

    // Gives path to the user; nothing to do when the user is the one running the test.
    [[nodiscard]] bool own(const QString& path) const {
        return !m_fork || ::lchown(path.toLocal8Bit().constData(), m_uid, m_gid) == 0;
    }

    // The step's result; nullopt when the child could not become the user or crashed.
    std::optional<bool> run(const std::function<bool()>& step) const {
        if (!m_fork)
            return step();
        const pid_t child = fork();
        if (child < 0)
            return std::nullopt;
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(m_gid) != 0 || setuid(m_uid) != 0)
                _exit(2);
            _exit(step() ? 0 : 1);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
            return std::nullopt;
        return WEXITSTATUS(status) == 0;
    }

private:
    Unprivileged(uid_t uid, gid_t gid, bool fork) : m_uid(uid), m_gid(gid), m_fork(fork) {}

    uid_t m_uid;
    gid_t m_gid;
    bool m_fork;
};

// Helpers of the tests about who may read and write files: the group
// "users", a file's status without following links, a umask for one scope,
// local users made for the tests and probes run as one of them.
#pragma once

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

// The id of the group "users"; gid_t(-1) when the system has none.
inline gid_t UsersGroupId()
{
    const group *g = getgrnam("users");
    return g ? g->gr_gid : gid_t(-1);
}

// lstat of the path; a failure fails the test.
inline struct stat StatOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
    ~ScopedUmask() { umask(m_old); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_old;
};

// ------------------------------------------------------- other local users

struct TLocalUser
{
    QByteArray Name;
    uid_t Uid = 0;
    gid_t Gid = 0;
};

// The groups the user is in, its primary group included.
inline std::vector<gid_t> GroupsOf(const char *name, gid_t primary)
{
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(name, primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(name, primary, groups.data(), &count) < 0)
            return {};
    }
    groups.resize(static_cast<size_t>(count));
    return groups;
}

inline bool InUsersGroup(const passwd &pw)
{
    const std::vector<gid_t> groups = GroupsOf(pw.pw_name, pw.pw_gid);
    return std::find(groups.begin(), groups.end(), UsersGroupId()) != groups.end();
}

// A local user of this name in the group "users" with a primary group of
// its own: made when missing and kept for later runs.
inline std::optional<TLocalUser> LocalUser(const char *name, QString &problem)
{
    if (!getpwnam(name)) {
        QProcess::execute(QStringLiteral("useradd"),
                          {QStringLiteral("--no-create-home"), QStringLiteral("--home-dir"),
                           QStringLiteral("/nonexistent"), QStringLiteral("--shell"),
                           QStringLiteral("/usr/sbin/nologin"), QStringLiteral("--user-group"),
                           QStringLiteral("--groups"), QStringLiteral("users"),
                           QLatin1String(name)});
    }
    const passwd *pw = getpwnam(name);
    if (!pw) {
        problem = QStringLiteral("cannot make the local user %1").arg(QLatin1String(name));
        return std::nullopt;
    }
    if (!InUsersGroup(*pw)) {
        QProcess::execute(QStringLiteral("usermod"), {QStringLiteral("--append"), QStringLiteral("--groups"),
                                                      QStringLiteral("users"), QLatin1String(name)});
        pw = getpwnam(name);
        if (!pw || !InUsersGroup(*pw)) {
            problem = QStringLiteral("cannot put %1 into the group users").arg(QLatin1String(name));
            return std::nullopt;
        }
    }
    return TLocalUser{QByteArray(name), pw->pw_uid, pw->pw_gid};
}

// The two local users of the tests on several users' work ("velmora-test-a"
// and "velmora-test-b"); nothing (and why) where they cannot be made.
inline std::optional<std::pair<TLocalUser, TLocalUser>> TwoLocalUsers(QString &problem)
{
    const auto first = LocalUser("velmora-test-a", problem);
    const auto second = first ? LocalUser("velmora-test-b", problem) : std::nullopt;
    if (!first || !second)
        return std::nullopt;
    return std::pair{*first, *second};
}

// The user's groups, its primary group first; only that one where they
// cannot be read.
inline std::vector<gid_t> PrimaryFirst(const TLocalUser &user)
{
    std::vector<gid_t> groups = GroupsOf(user.Name.constData(), user.Gid);
    groups.erase(std::remove(groups.begin(), groups.end(), user.Gid), groups.end());
    groups.insert(groups.begin(), user.Gid);
    return groups;
}

// Runs the probe in a child process as the user uid with the groups (the
// first is its primary group), with no root rights left (so it needs no
// account). Returns what the probe reports as wrong; a probe still running
// after `seconds` (a hang) is killed and reported.
inline QString RunAsUser(uid_t uid, const std::vector<gid_t> &groups, const std::function<QStringList()> &probe,
                         unsigned seconds = 30)
{
    int channel[2];
    if (groups.empty() || pipe(channel) != 0)
        return QStringLiteral("no pipe");
    const pid_t child = fork();
    if (child < 0)
        return QStringLiteral("no fork");
    if (child == 0) {
        close(channel[0]);
        alarm(seconds);
        QByteArray report;
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(groups.front()) != 0 || setuid(uid) != 0 ||
            setuid(0) == 0)
            report = "cannot become uid " + QByteArray::number(uid);
        else
            report = probe().join(QLatin1Char('\n')).toUtf8();
        for (qsizetype done = 0; done < report.size();) {
            const ssize_t n = write(channel[1], report.constData() + done, size_t(report.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        _exit(0);
    }
    close(channel[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return QStringLiteral("the probe as uid %1 ended by signal %2%3")
            .arg(uid)
            .arg(WTERMSIG(status))
            .arg(WTERMSIG(status) == SIGALRM ? QStringLiteral(" (it hung)") : QString());
    return QString::fromUtf8(report);
}

} // namespace TestSupport

// Helpers of the tests about who may read and write files: the group
// "users", a file's status without following links, a umask for one scope.
#pragma once

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>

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

} // namespace TestSupport

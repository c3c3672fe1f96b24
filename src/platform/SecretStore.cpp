/*
 * Keeps secrets in a hash in this process; each call first checks the test controls, so a failing
 * or unavailable store leaves the hash unchanged.
 */
#include "SecretStore.h"

SecretStore::ReadResult MemorySecretStore::read(const QString &name, QByteArray &secret)
{
    if (!m_available || m_failReads)
        return ReadResult::Failed;
    const auto it = m_secrets.constFind(name);
    if (it == m_secrets.constEnd())
        return ReadResult::NotFound;
    secret = *it;
    return ReadResult::Found;
}

bool MemorySecretStore::write(const QString &name, const QByteArray &secret)
{
    if (!m_available || m_failWrites || name == m_failWritesFor)
        return false;
    m_secrets.insert(name, secret);
    // Only successful writes are counted.
    ++m_writeCount;
    return true;
}

bool MemorySecretStore::remove(const QString &name)
{
    if (!m_available)
        return false;
    m_secrets.remove(name);
    return true;
}

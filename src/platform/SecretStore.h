// A store of secrets by name (the remembered passphrases), kept out of the
// settings files. The program uses the desktop's secret service
// (KeychainSecretStore in the application library); MemorySecretStore keeps
// secrets in this process only, for tests.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // True when the store can keep secrets across runs.
    virtual bool available() = 0;
    enum class ReadResult { Found, NotFound, Failed };
    // Found sets secret; NotFound when nothing is stored under the name;
    // Failed when the store could not be read (then nothing is known).
    virtual ReadResult read(const QString &name, QByteArray &secret) = 0;
    // True when the secret was stored.
    virtual bool write(const QString &name, const QByteArray &secret) = 0;
    // True when no secret is stored under the name afterwards.
    virtual bool remove(const QString &name) = 0;
};

class MemorySecretStore : public SecretStore
{
public:
    bool available() override { return m_available; }
    ReadResult read(const QString &name, QByteArray &secret) override;
    bool write(const QString &name, const QByteArray &secret) override;
    bool remove(const QString &name) override;

    // Test controls: an unavailable store fails every call; failing reads or
    // writes fail read() or write() only.
    void setAvailable(bool available) { m_available = available; }
    void setFailReads(bool fail) { m_failReads = fail; }
    void setFailWrites(bool fail) { m_failWrites = fail; }
    // Fails write() for this one name only.
    void setFailWritesFor(const QString &name) { m_failWritesFor = name; }
    bool contains(const QString &name) const { return m_secrets.contains(name); }
    QByteArray value(const QString &name) const { return m_secrets.value(name); }
    int writeCount() const { return m_writeCount; }

private:
    QHash<QString, QByteArray> m_secrets;
    bool m_available = true;
    bool m_failReads = false;
    bool m_failWrites = false;
    QString m_failWritesFor;
    int m_writeCount = 0;
};

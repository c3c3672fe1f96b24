// Secrets in the desktop's secret service (through QtKeychain), under the
// service name "Velmora". The service's jobs run asynchronously; each call
// here waits for its job in a local event loop. When the service does not
// answer the first call within a short time, or answers that it is not there,
// the store counts as unavailable for the rest of the run.
#pragma once

#include "SecretStore.h"

namespace QKeychain {
class Job;
}

class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(const QString &service = QStringLiteral("Velmora"), int probeTimeoutMs = 5000,
                                 int jobTimeoutMs = 60000);

    bool available() override;
    ReadResult read(const QString &name, QByteArray &secret) override;
    bool write(const QString &name, const QByteArray &secret) override;
    bool remove(const QString &name) override;

private:
    enum class Outcome { Done, NotFound, Failed, NoService };
    // Starts the job and waits for it; secret receives a read job's data.
    Outcome Run(QKeychain::Job *job, int timeoutMs, QByteArray *secret = nullptr);

    enum class State { Unknown, Available, Unavailable };
    QString m_service;
    int m_probeTimeoutMs;
    int m_jobTimeoutMs;
    State m_state = State::Unknown;
};

/*
 * Runs each QtKeychain job synchronously: Run starts the job, waits in a local event loop bounded
 * by a timer and turns the job's error into an outcome. available() probes the service once, on
 * first use, and keeps the answer. read, write and remove return without starting a job once the
 * store counts as unavailable, and any of them can switch it to unavailable when a job gets no
 * service.
 */
#include "KeychainSecretStore.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

// The name the availability probe looks up; it is never written.
const QString kProbeName = QStringLiteral("availability probe");

} // namespace

KeychainSecretStore::KeychainSecretStore(const QString &service, int probeTimeoutMs, int jobTimeoutMs)
    : m_service(service), m_probeTimeoutMs(probeTimeoutMs), m_jobTimeoutMs(jobTimeoutMs)
{
}

KeychainSecretStore::Outcome KeychainSecretStore::Run(QKeychain::Job *job, int timeoutMs, QByteArray *secret)
{
    // Never fall back to a plain-text file.
    job->setInsecureFallback(false);
    // The job deletes itself after finishing, so Run never frees it, not even after a timeout.
    job->setAutoDelete(true);
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *done) {
        finished = true;
        error = done->error();
        if (secret && error == QKeychain::NoError)
            *secret = static_cast<QKeychain::ReadPasswordJob *>(done)->binaryData();
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    job->start();
    // A job that finished inside start() has already called quit(), which does not stop a loop
    // that has not started yet. Entering the loop then would only wait out the timer.
    if (!finished) {
        timer.start(timeoutMs);
        // User input is held back while the loop waits, so the interface cannot be used during a
        // job.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // A job that timed out finishes (and deletes itself) later; the
    // connection to the loop ends with the loop.
    if (!finished)
        return Outcome::NoService;
    // A missing backend is treated like a timeout: the service is not there. Any other error is a
    // failure of this one job.
    switch (error) {
    case QKeychain::NoError: return Outcome::Done;
    case QKeychain::EntryNotFound: return Outcome::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return Outcome::NoService;
    default: return Outcome::Failed;
    }
}

bool KeychainSecretStore::available()
{
    if (m_state == State::Unknown) {
        auto *job = new QKeychain::ReadPasswordJob(m_service);
        job->setKey(kProbeName);
        const Outcome outcome = Run(job, m_probeTimeoutMs);
        // NotFound counts as available: the service answered, and the probe name is never written,
        // so it is normally absent.
        m_state = (outcome == Outcome::Done || outcome == Outcome::NotFound) ? State::Available : State::Unavailable;
    }
    return m_state == State::Available;
}

SecretStore::ReadResult KeychainSecretStore::read(const QString &name, QByteArray &secret)
{
    if (!available())
        return ReadResult::Failed;
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(name);
    QByteArray data;
    const Outcome outcome = Run(job, m_jobTimeoutMs, &data);
    // After a NoService outcome, later calls fail at once without starting jobs.
    if (outcome == Outcome::NoService)
        m_state = State::Unavailable;
    if (outcome == Outcome::NotFound)
        return ReadResult::NotFound;
    if (outcome != Outcome::Done)
        return ReadResult::Failed;
    // The caller's buffer is only replaced on Found; on NotFound or failure it keeps what it held.
    secret = data;
    return ReadResult::Found;
}

bool KeychainSecretStore::write(const QString &name, const QByteArray &secret)
{
    if (!available())
        return false;
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(name);
    job->setBinaryData(secret);
    const Outcome outcome = Run(job, m_jobTimeoutMs);
    if (outcome == Outcome::NoService)
        m_state = State::Unavailable;
    return outcome == Outcome::Done;
}

bool KeychainSecretStore::remove(const QString &name)
{
    if (!available())
        return false;
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(name);
    const Outcome outcome = Run(job, m_jobTimeoutMs);
    if (outcome == Outcome::NoService)
        m_state = State::Unavailable;
    // NotFound counts as a successful remove, since nothing is stored under the name either way.
    return outcome == Outcome::Done || outcome == Outcome::NotFound;
}

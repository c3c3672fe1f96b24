// Starts the DDE peer program (tests/platform/dde_peer) as a service for one
// test and ends it again.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

class TDdePeer
{
public:
    // mode: answer, hang, garbled or refuse (see dde_peer/main.cpp).
    TDdePeer(const QString &mode, const QString &service, const QString &reply = QString(),
             const QString &logFile = QString())
    {
        m_process.start(QStringLiteral(VELMORA_DDE_PEER), {mode, service, reply, logFile});
        const bool ready = m_process.waitForReadyRead(10000) && m_process.readLine().trimmed() == "ready";
        EXPECT_TRUE(ready) << "DDE peer did not start: " << m_process.readAllStandardError().constData();
    }
    ~TDdePeer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    TDdePeer(const TDdePeer &) = delete;
    TDdePeer &operator=(const TDdePeer &) = delete;

private:
    QProcess m_process;
};

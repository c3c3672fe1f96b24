#include "SafeWrite.h"

#include "FilePrivacy.h"

#include <QFileInfo>

#include <QSaveFile>

bool SaveFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    // Unbuffered: a buffered QSaveFile can lose a short write in its final
    // flush and still commit, which would replace a good file with a cut one.
    const bool created = !QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = QStringLiteral("Cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    qsizetype done = 0;
    while (done < data.size()) {
        const qint64 n = file.write(data.constData() + done, data.size() - done);
        if (n <= 0) {
            if (error)
                *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
            file.cancelWriting();
            return false;
        }
        done += n;
    }
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot save %1: %2").arg(path, file.errorString());
        return false;
    }
    if (created)
        KeepPrivateInPrivateFolder(path);
    return true;
}

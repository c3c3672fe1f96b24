// The check of a catalog name typed by a user. A catalog name becomes the
// base name of three files, so it must be a plain file name that no other
// catalog uses, in either catalog folder and in any letter case.
#include "Catalog.h"
#include "CatalogEnvironment.h"
#include "TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// Longest name in stored bytes: the name plus an extension and the suffix of
// a temporary file written beside it must stay within a 255-byte file name.
constexpr int kMaxNameBytes = 200;

bool IsForbiddenChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
        return true;
    switch (u) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return true;
    default:
        return false;
    }
}

// True when the folder holds a catalog file (.vmc, .vmx or .vmk, any letter
// case) whose base name equals the name without regard to case.
bool FolderHasCatalogFile(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return false;
    const QDir dir(folder);
    if (!dir.exists())
        return false;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        const int dot = entry.lastIndexOf(QLatin1Char('.'));
        if (dot < 0)
            continue;
        const QString ext = entry.mid(dot + 1).toLower();
        if (ext != QLatin1String("vmc") && ext != QLatin1String("vmx") && ext != QLatin1String("vmk"))
            continue;
        if (TextCodec::SameText(entry.left(dot), name))
            return true;
    }
    return false;
}

} // namespace

QString CheckCatalogName(const QString &name, const QStringList &knownNames, QString *trimmed)
{
    const QString candidate = name.trimmed();
    if (trimmed)
        *trimmed = candidate;

    if (candidate.isEmpty())
        return QStringLiteral("Please enter a name for the catalog.");
    if (candidate.startsWith(QLatin1Char('.')))
        return QStringLiteral("A catalog name cannot begin with a period. Please enter a different name.");
    for (const QChar c : candidate) {
        if (IsForbiddenChar(c))
            return QStringLiteral("A catalog name cannot contain control characters or any of these "
                                  "characters: / \\ : * ? \" < > |. Please enter a different name.");
    }
    if (TextCodec::ToStored(candidate).size() > kMaxNameBytes)
        return QStringLiteral("The catalog name is too long. Please enter a shorter name.");

    const QString exists = QStringLiteral("Catalog ") + candidate +
                           QStringLiteral(" already exists. Please enter a different name.");
    for (const QString &known : knownNames) {
        if (TextCodec::SameText(known, candidate))
            return exists;
    }
    TCatalogEnvironment &env = CatalogEnvironment();
    if (FolderHasCatalogFile(env.PrivateFolder(), candidate) || FolderHasCatalogFile(env.SharedFolder(), candidate))
        return exists;
    return QString();
}

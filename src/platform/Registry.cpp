#include "Registry.h"

#include "TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <limits>

const QString RegistryKey::SettingsKey = QStringLiteral("Settings");
const QString RegistryKey::ConfigKey = QStringLiteral("Config");

namespace {

const char kRootFolder[] = "/Tarvik/Velmora.conf";

bool MachineRootForcedReadOnly()
{
    const QByteArray flag = qgetenv("VELMORA_MACHINE_CONFIG_READONLY");
    return !flag.isEmpty() && flag != "0";
}

} // namespace

RegistryKey::RegistryKey(RegistryRoot root, const QString &keyName)
    : m_root(root), m_keyName(keyName)
{
}

RegistryKey::~RegistryKey()
{
    CloseKey();
}

QString RegistryKey::FilePath(RegistryRoot root)
{
    if (root == RegistryRoot::CurrentUser) {
        const QString path = qEnvironmentVariable("VELMORA_USER_CONFIG");
        if (!path.isEmpty())
            return path;
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String(kRootFolder);
    }
    const QString path = qEnvironmentVariable("VELMORA_MACHINE_CONFIG");
    if (!path.isEmpty())
        return path;
    return QStringLiteral("/etc/xdg") + QLatin1String(kRootFolder);
}

bool RegistryKey::OpenKey(bool canCreate)
{
    CloseKey();
    if (m_root == RegistryRoot::LocalMachine && MachineRootForcedReadOnly())
        return false;
    const QString path = FilePath(m_root);
    const QFileInfo file(path);
    if (!canCreate && !file.exists())
        return false;
    // The file is replaced through a temporary file in its folder, so the
    // folder must be writable as well as the file.
    const QString folder = file.absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable())
        return false;
    if (file.exists() && !file.isWritable())
        return false;
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // A file that did not parse cleanly is never rewritten: what could not
    // be read would be lost.
    if (settings->status() != QSettings::NoError || !settings->isWritable()
        || (!canCreate && !settings->childGroups().contains(m_keyName)))
        return false;
    Attach(std::move(settings), false);
    return true;
}

bool RegistryKey::OpenKeyReadOnly()
{
    CloseKey();
    const QFileInfo file(FilePath(m_root));
    if (file.exists() && !file.isReadable())
        return false;
    auto settings = std::make_unique<QSettings>(file.filePath(), QSettings::IniFormat);
    if (settings->status() == QSettings::AccessError)
        return false;
    Attach(std::move(settings), true);
    return true;
}

void RegistryKey::Attach(std::unique_ptr<QSettings> settings, bool readOnly)
{
    m_settings = std::move(settings);
    m_settings->setAtomicSyncRequired(true);
    m_settings->beginGroup(m_keyName);
    m_readOnly = readOnly;
    m_writeFailed = false;
}

bool RegistryKey::Flush()
{
    if (!m_settings || m_readOnly)
        return false;
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        m_writeFailed = true;
    return !m_writeFailed;
}

bool RegistryKey::CloseKey()
{
    if (!m_settings)
        return true;
    const bool ok = m_readOnly || Flush();
    m_settings.reset();
    m_readOnly = true;
    return ok;
}

bool RegistryKey::ValueExists(const QString &name) const
{
    return m_settings && m_settings->contains(name);
}

QString RegistryKey::RawValue(const QString &name, bool &exists) const
{
    exists = ValueExists(name);
    if (!exists)
        return QString();
    const QVariant value = m_settings->value(name);
    // An unquoted comma in a hand-edited file splits the text into a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

bool RegistryKey::ReadInteger(const QString &name, int32_t &value) const
{
    bool exists = false;
    const QString text = RawValue(name, exists).trimmed();
    if (!exists)
        return false;
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok, 10);
    if (!ok || number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return false;
    value = int32_t(number);
    return true;
}

bool RegistryKey::ReadBool(const QString &name, bool &value) const
{
    int32_t number = 0;
    if (!ReadInteger(name, number))
        return false;
    value = number != 0;
    return true;
}

bool RegistryKey::ReadString(const QString &name, QByteArray &value) const
{
    bool exists = false;
    const QString text = RawValue(name, exists);
    if (!exists)
        return false;
    value = TextCodec::ToStored(text);
    return true;
}

bool RegistryKey::WriteInteger(const QString &name, int32_t value)
{
    if (!m_settings || m_readOnly)
        return false;
    m_settings->setValue(name, QString::number(value));
    return true;
}

bool RegistryKey::WriteBool(const QString &name, bool value)
{
    return WriteInteger(name, value ? 1 : 0);
}

bool RegistryKey::WriteString(const QString &name, const QByteArray &value)
{
    if (!m_settings || m_readOnly)
        return false;
    m_settings->setValue(name, TextCodec::FromStored(value));
    return true;
}

bool RegistryKey::DeleteValue(const QString &name)
{
    if (!m_settings || m_readOnly)
        return false;
    m_settings->remove(name);
    return true;
}

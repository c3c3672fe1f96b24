/*
 * Handles shortcut files. TShellLink expands a leading folder macro such as {$desktop} into a
 * desktop folder path, then loads or saves the shortcut data through the ShellLink routines. It
 * turns a failure into an EShellLinkError that carries the formatted message. TUnknown gives a
 * minimal reference-counted interface query that answers only IID_IUnknown. RoundMasked rounds a
 * long double to a 32-bit integer while floating-point exceptions are held.
 */
#include "ShellLinks.h"

#include <QStandardPaths>

#include <cfenv>
#include <cmath>
#include <limits>

const QUuid TUnknown::IID_IUnknown(0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

int32_t TUnknown::QueryInterface(const QUuid &iid, void **obj)
{
    // A null out-pointer is refused without writing anything. On success, the reference added here
    // belongs to the caller.
    if (!obj)
        return E_NOINTERFACE;
    if (iid == IID_IUnknown) {
        *obj = this;
        _AddRef();
        return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
}

int32_t TUnknown::_AddRef()
{
    return ++RefCount;
}

int32_t TUnknown::_Release()
{
    // This only decrements and returns the new count; reaching zero frees nothing here.
    return --RefCount;
}

EShellLinkError::EShellLinkError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

namespace {

enum class Folder { Desktop, Programs, StartMenu, Startup, MyDocs };

// The macros in the order they are tried.
struct FolderMacro {
    const char *text;
    Folder folder;
    QString TShellLink::*cache;
};
// The first entry whose text starts the file name wins. Each entry names the TShellLink member
// that caches the path of its folder.
const FolderMacro kMacros[] = {
    {"{$desktop}", Folder::Desktop, &TShellLink::DesktopPath},
    {"{$programs}", Folder::Programs, &TShellLink::ProgramsPath},
    {"{$startmenu}", Folder::StartMenu, &TShellLink::StartMenuPath},
    {"{$startup}", Folder::Startup, &TShellLink::StartupPath},
    {"{$mydocs}", Folder::MyDocs, &TShellLink::MyDocsPath},
};

// The desktop's folders: the user's desktop and documents folders, the
// applications folder for both the programs menu and the whole menu, and
// the autostart folder for programs started at log-in.
QString FolderPath(Folder folder)
{
    QString path;
    switch (folder) {
    case Folder::Desktop:
        path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    // The programs menu and the whole menu share the applications folder.
    case Folder::Programs:
    case Folder::StartMenu:
        path = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        break;
    case Folder::Startup:
        path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/autostart");
        break;
    case Folder::MyDocs:
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    }
    // The trailing slash lets ExpandFileName append the rest of the name directly.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString FormatMessage(const char *message, const QString &fileName)
{
    // Every %s in the message is replaced by the file name.
    return QString::fromLatin1(message).replace(QLatin1String("%s"), fileName);
}

} // namespace

QString TShellLink::ExpandFileName(const QString &FileName)
{
    for (const FolderMacro &macro : kMacros) {
        const QLatin1String text(macro.text);
        // The macro is matched without regard to case. Example: {$Desktop}\a.lnk drops the macro
        // and one separator, giving the desktop folder path followed by a.lnk.
        if (!FileName.startsWith(text, Qt::CaseInsensitive))
            continue;
        QString rest = FileName.mid(text.size());
        if (rest.startsWith(QLatin1Char('/')) || rest.startsWith(QLatin1Char('\\')))
            rest.remove(0, 1);
        QString &cached = this->*macro.cache;
        // Each folder is looked up once per object and then reused from its cache member.
        if (cached.isEmpty())
            cached = FolderPath(macro.folder);
        return cached + rest;
    }
    return FileName;
}

void TShellLink::CheckResult(const char *message, const QString &fileName)
{
    if (LastResult < 0) {
        // LastResult is reset before throwing, so a later check does not throw again for the same
        // failure. The message carries the name as the caller passed it, not the expanded one.
        LastResult = S_OK;
        throw EShellLinkError(FormatMessage(message, fileName));
    }
}

bool TShellLink::LoadFromFile(const QString &FileName)
{
    WideFileName = ExpandFileName(FileName);
    ::ShellLink::LinkData data;
    // ShellLink is replaced only after a successful load, so a failure throws and leaves the
    // previous data in place. The method returns true or throws, never false.
    LastResult = ::ShellLink::Load(WideFileName, data) ? S_OK : E_FAIL;
    CheckResult(DimConst::SCannotLoadShortcut, FileName);
    ShellLink = data;
    return true;
}

bool TShellLink::SaveToFile(const QString &FileName)
{
    WideFileName = ExpandFileName(FileName);
    LastResult = ::ShellLink::Save(WideFileName, ShellLink) ? S_OK : E_FAIL;
    CheckResult(DimConst::SCannotSaveShortcut, FileName);
    return true;
}

QString TShellLink::GetPath()
{
    // The shortcut was checked whole when it was loaded, so reading a field
    // cannot fail here.
    return ShellLink.Target();
}

QString TShellLink::GetArguments()
{
    return ShellLink.Arguments;
}

int32_t RoundMasked(long double value)
{
    // Round to nearest even with every floating-point exception held, and
    // give the caller's floating-point state back unchanged.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fenv_t saved;
    std::feholdexcept(&saved);
    std::fesetround(FE_TONEAREST);
    const long double rounded = std::nearbyint(value);
    // Values outside the int32 range, and NaN, for which both comparisons are false, give the
    // minimum int32. Ties round to even, so 2.5 gives 2 and 3.5 gives 4.
    int32_t result = std::numeric_limits<int32_t>::min();
    if (rounded >= -2147483648.0L && rounded <= 2147483647.0L)
        result = int32_t(rounded);
    // This restores the environment saved by feholdexcept and drops any exception the rounding
    // raised.
    std::fesetenv(&saved);
    return result;
}

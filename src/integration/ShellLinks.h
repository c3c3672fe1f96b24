// Shortcut files for the main window: TShellLink loads and saves a .lnk file
// and reads its target and arguments (used to resolve a dropped shortcut).
// File names may start with a folder macro such as "{$desktop}". The file
// format itself is read and written by src/platform/ShellLink.
//
// RoundMasked, a rounding routine of the window painting code, lives here
// too.
#pragma once

#include "ShellLink.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <stdexcept>

// Messages of the shortcut object.
namespace DimConst {
inline const char *const SShortcutReadError = "Shortcut read error";
inline const char *const SCannotLoadShortcut = "Cannot load shortcut %s";
inline const char *const SCannotSaveShortcut = "Cannot save shortcut %s";
} // namespace DimConst

// The base component object: reference counting that never frees the object
// (its owner frees it) and an interface query that knows only the base
// interface.
class TUnknown
{
public:
    // Result codes of the object's calls.
    static constexpr int32_t S_OK = 0;
    static constexpr int32_t E_NOINTERFACE = int32_t(0x80004002u);
    static constexpr int32_t E_FAIL = int32_t(0x80004005u);
    // {00000000-0000-0000-C000-000000000046}
    static const QUuid IID_IUnknown;

    virtual ~TUnknown() = default;
    // S_OK and this object (counted once more) for the base interface;
    // E_NOINTERFACE and nullptr for any other.
    virtual int32_t QueryInterface(const QUuid &iid, void **obj);
    virtual int32_t _AddRef();
    virtual int32_t _Release();

    int32_t RefCount = 0;
};

// Raised by TShellLink; carries only its message.
class EShellLinkError : public std::runtime_error
{
public:
    explicit EShellLinkError(const QString &message);
    QString Message() const { return QString::fromUtf8(what()); }
};

class TShellLink : public TUnknown
{
public:
    TShellLink() = default;

    // Expands the name, loads the shortcut and returns true; raises
    // EShellLinkError "Cannot load shortcut <name as passed>" when the file
    // cannot be read or is not a sound shortcut (the loaded data stay).
    virtual bool LoadFromFile(const QString &FileName);
    // Expands the name and writes the shortcut (replacing the file whole);
    // raises "Cannot save shortcut <name as passed>" on failure.
    virtual bool SaveToFile(const QString &FileName);
    // The target path ('' when the shortcut names none) and the arguments.
    QString GetPath();
    QString GetArguments();

    // The name with a leading folder macro replaced by the folder's path.
    QString ExpandFileName(const QString &FileName);

    int32_t LastResult = S_OK;
    // The shortcut's contents.
    ::ShellLink::LinkData ShellLink;
    QString WideFileName;
    // Folder paths of the macros, each ending with '/'; filled when first
    // needed.
    QString DesktopPath, ProgramsPath, StartMenuPath, StartupPath, MyDocsPath;

private:
    void CheckResult(const char *message, const QString &fileName = QString());
};

// Converts to the nearest integer, ties to even, without ever raising: a
// value outside the 32-bit range or not a number gives -2147483648.
int32_t RoundMasked(long double value);

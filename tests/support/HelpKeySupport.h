// F1 in a window with help: help pages of the test's own in a stand-in
// program folder, a stand-in xdg-open that records what it is asked to
// show, and message boxes recorded instead of shown. The settings and the
// message-box hook are as they were once it ends.
#pragma once

#include "Preferences.h"
#include "TestSupport.h"
#include "WindowHelpers.h"

#include <QTemporaryDir>
#include <QUrl>

#include <initializer_list>

namespace TestSupport {

class THelpPages
{
public:
    // pages: file names below help/, each written as an empty page.
    explicit THelpPages(std::initializer_list<const char *> pages) : m_saved(Prefs)
    {
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        Prefs.AppDir = m_dir.path();
        for (const char *page : pages)
            WriteFile(m_dir.filePath(QStringLiteral("help/") + QLatin1String(page)), "<html></html>");
    }
    ~THelpPages()
    {
        MessageBoxTestHook::Reset();
        Prefs = m_saved;
    }
    THelpPages(const THelpPages &) = delete;
    THelpPages &operator=(const THelpPages &) = delete;

    // The address of a page (and anchor) below help/, as xdg-open gets it.
    QString Url(const QString &pageAndAnchor) const
    {
        return QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("help/"))).toString(QUrl::FullyEncoded) +
               pageAndAnchor;
    }
    // Presses F1 in the window and returns what xdg-open was asked to show.
    QStringList PressF1(QWidget *window) const
    {
        m_opener.Clear();
        if (!PressF1In(window))
            return {QStringLiteral("(the window could not be activated)")};
        return m_opener.WaitForOpened();
    }

private:
    TPreferences m_saved;
    QTemporaryDir m_dir;
    TRecordingOpener m_opener;
};

} // namespace TestSupport

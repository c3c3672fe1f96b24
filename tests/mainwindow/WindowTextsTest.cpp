// What the user reads: every text of the main window and of each dialog,
// preferences page and wizard page, the tips and the help pages. None keeps
// a misspelling this program once showed, a doubled blank, or a Windows
// name for something Linux calls otherwise.
#include "TreeFixture.h"

#include "ExportFrm.h"
#include "ImportFrm.h"
#include "ProgramDialogs.h"
#include "PropertiesFrm.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWizard>

namespace {

// Misspellings the program's texts once carried, and their corrections.
const struct
{
    const char *Wrong;
    const char *Right;
} kMisspellings[] = {
    {"succesful", "successful"},   {"phassphrase", "passphrase"}, {"seach", "search"},
    {"minized", "minimized"},      {"enries", "entries"},         {"boomark", "bookmark"},
    {"hightlight", "highlight"},   {"you computer", "your computer"}, {"folers", "folders"},
    {"catolog", "catalog"},        {"Favorties", "Favorites"},    {"Internext", "Internet"},
    {"unaccessible", "inaccessible"}, {"save place", "safe place"}, {"Keywordlist", "Keyword List"},
    {"keywordpanel", "keyword panel"}, {"Enabled shared", "Enable shared"}, {"much as details", "many details"},
};

// Each text of the widget tree, after where it was found and a tab.
void CollectTexts(QWidget *root, const QString &where, QStringList &texts)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    const auto add = [&](const QWidget *widget, const QString &text) {
        if (!text.isEmpty())
            texts << where + QStringLiteral(" / ") + QString::fromLatin1(widget->metaObject()->className()) +
                         QLatin1Char('\t') + text;
    };
    for (QWidget *widget : widgets) {
        add(widget, widget->windowTitle());
        add(widget, widget->toolTip());
        if (auto *label = qobject_cast<QLabel *>(widget))
            add(widget, label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            add(widget, button->text());
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            add(widget, group->title());
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            for (int i = 0; i < combo->count(); ++i)
                add(widget, combo->itemText(i));
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            add(widget, edit->placeholderText());
        for (QAction *action : widget->actions())
            if (action->isVisible())
                add(widget, action->text());
    }
}

// The wrong spellings, doubled blanks and Windows names found in texts.
QStringList Faults(const QStringList &texts)
{
    QStringList faults;
    static const QRegularExpression windowsNames(QStringLiteral("\\bWIN\\b|\\bDDE\\b"));
    for (const QString &found : texts) {
        const QString text = found.section(QLatin1Char('\t'), 1);
        for (const auto &m : kMisspellings)
            if (text.contains(QLatin1String(m.Wrong), Qt::CaseInsensitive))
                faults << QStringLiteral("'%1' (%2): %3").arg(QLatin1String(m.Wrong), QLatin1String(m.Right), found);
        if (text.contains(QLatin1String("  ")))
            faults << QStringLiteral("doubled blank: ") + found;
        if (windowsNames.match(text).hasMatch())
            faults << QStringLiteral("Windows name: ") + found;
    }
    return faults;
}

using WindowTextsTest = TreeTest;

TEST_F(WindowTextsTest, EveryWindowReadsWithoutMisspellingsDoubledBlanksOrWindowsNames)
{
    QStringList texts;
    TfrmMainNew &w = *frmMainNew;
    w.KeywordPanelMode = 0;
    w.btnKeywordsClick();
    CollectTexts(&w, QStringLiteral("main window"), texts);
    w.btnKeywordsClick();

    Select({Node(Alpha(), "News")});
    w.mnuPropertiesClick();
    ASSERT_NE(frmProperties, nullptr);
    CollectTexts(frmProperties, QStringLiteral("properties"), texts);
    frmProperties->btnExpandRightClick();
    CollectTexts(frmProperties, QStringLiteral("properties, keyword column"), texts);
    frmProperties->hide();

    {
        TNoPreferencesHost host;
        TfrmPreferences preferences(&host);
        preferences.show();
        CollectTexts(&preferences, QStringLiteral("preferences"), texts);
    }
    // Every page of the wizards is a widget of theirs from the start.
    std::vector<TDialogMaker> dialogs = SmallDialogs();
    dialogs.push_back({"import wizard", [] { return new TfrmImport; }});
    dialogs.push_back({"export wizard", [] { return new TfrmExport; }});
    for (const auto &d : dialogs) {
        if (QLatin1String(d.Name) == QLatin1String("open with"))
            continue; // below
        std::unique_ptr<QDialog> dialog(d.Make());
        dialog->show();
        CollectTexts(dialog.get(), QString::fromLatin1(d.Name), texts);
    }
    // The browser definition dialog as the user sees it: what is hidden
    // there is not offered.
    {
        TfrmOpenWith dialog;
        dialog.show();
        QStringList shown;
        QList<QWidget *> widgets = dialog.findChildren<QWidget *>();
        for (QWidget *widget : widgets)
            if (widget->isVisible())
                CollectTexts(widget, QStringLiteral("browser definition"), shown);
        texts << shown;
    }

    EXPECT_GT(texts.size(), 300);
    const QStringList faults = Faults(texts);
    EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join(QLatin1Char('\n')));
}

// The tips and the help pages, as the program shows them: the help's text
// without its markup.
TEST(HelpAndTipTexts, ReadWithoutMisspellingsDoubledBlanksOrWindowsNames)
{
    const QString resources = QStringLiteral(VELMORA_SOURCE_DIR "/resources");
    QStringList texts;
    for (const QByteArray &tip : TestSupport::ReadFile(resources + QStringLiteral("/TipsOfTheDay.txt")).split('\n'))
        texts << QStringLiteral("tip\t") + QString::fromUtf8(tip);
    QDirIterator pages(resources + QStringLiteral("/help"), {QStringLiteral("*.html")});
    int pageCount = 0;
    while (pages.hasNext()) {
        const QString page = pages.next();
        ++pageCount;
        QString text = QString::fromUtf8(TestSupport::ReadFile(page));
        text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        for (const QString &line : text.split(QLatin1Char('\n')))
            texts << QFileInfo(page).fileName() + QLatin1Char('\t') + line.trimmed();
    }
    EXPECT_GE(pageCount, 8);
    QStringList faults = Faults(texts);
    // Nothing on Linux tells the program which page a browser shows.
    for (const QString &text : texts)
        if (text.contains(QLatin1String("shown in your browser")) || text.contains(QLatin1String("Internet Explorer")) ||
            text.contains(QLatin1String("registry"), Qt::CaseInsensitive) ||
            text.contains(QLatin1String("Start menu"), Qt::CaseInsensitive) || text.contains(QLatin1String(".exe")))
            faults << QStringLiteral("not so on Linux: ") + text;
    EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join(QLatin1Char('\n')));
}

} // namespace

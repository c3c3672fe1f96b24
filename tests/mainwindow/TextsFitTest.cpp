// Every dialog and panel of the program, shown at its default size in a
// fixed font, shows the whole text of each label, button and group title in
// the room it has, and no control lies over a label beside it. A failure
// names the window and the widget to fix.
#include "TreeFixture.h"

#include "CatalogFrm.h"
#include "CustomOpenWith.h"
#include "ElidingControls.h"
#include "ExportFrm.h"
#include "FolderSelectFrm.h"
#include "ImportFrm.h"
#include "KeyWordFrm.h"
#include "ProgramDialogs.h"
#include "Pass2Frm.h"
#include "PassFrm.h"
#include "PreferencesFrm.h"
#include "PropertiesFrm.h"
#include "RatingFrm.h"
#include "SearchFrm.h"
#include "TipFrm.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QWizard>

namespace {

QString Describe(const QWidget *widget, const QString &text)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char(' ') + widget->objectName();
    return name + QStringLiteral(" \"") + text + QLatin1Char('"');
}

// The text as drawn: the mnemonic marks taken out.
QString Shown(QString text)
{
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The room a button's text has: its contents rectangle less its icon, as
// far as its parents leave it visible.
QRect ButtonTextRoom(const QAbstractButton *button, const QRect &unclipped)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox *>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton *>(button))
        contents = QStyle::SE_RadioButtonContents;
    QRect room = button->style()->subElementRect(contents, &option, button);
    if (!button->icon().isNull())
        room.setLeft(room.left() + button->iconSize().width() + 4);
    return room & unclipped;
}

// The part of the widget its parents leave visible, in its own coordinates.
QRect UnclippedPart(const QWidget *widget)
{
    QRect part = widget->rect();
    QPoint offset;
    for (const QWidget *w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset += w->pos();
        part &= w->parentWidget()->rect().translated(-offset);
    }
    return part;
}

// One line per problem found among the visible widgets of the window.
QStringList TextsThatDoNotFit(QWidget *window)
{
    QStringList problems;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->width() <= 0)
            continue;
        const QRect unclipped = UnclippedPart(widget);
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (label->text().isEmpty())
                continue;
            if (dynamic_cast<TElidingLabel *>(label)) {
                // Cut with "…" on purpose where its room is short.
            } else if (label->wordWrap()) {
                const int needed = label->heightForWidth(label->width());
                if (needed > unclipped.height() || unclipped.width() < label->width())
                    problems << QStringLiteral("%1: needs %2x%3 px, has %4x%5")
                                    .arg(Describe(label, label->text()))
                                    .arg(label->width())
                                    .arg(needed)
                                    .arg(unclipped.width())
                                    .arg(unclipped.height());
            } else {
                const QSize needed = label->sizeHint();
                if (needed.width() > unclipped.width() || needed.height() > unclipped.height())
                    problems << QStringLiteral("%1: needs %2x%3 px, has %4x%5")
                                    .arg(Describe(label, label->text()))
                                    .arg(needed.width())
                                    .arg(needed.height())
                                    .arg(unclipped.width())
                                    .arg(unclipped.height());
            }
            // A control of the same parent drawn over the label hides part
            // of it (a panel or a background that holds it does not count).
            const QWidget *parent = label->parentWidget();
            const QList<QWidget *> siblings = parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
            bool above = false;
            for (QWidget *sibling : siblings) {
                if (sibling == label) {
                    above = true;
                    continue;
                }
                if (!above || !sibling->isVisible() || sibling->inherits("TGradientPanel"))
                    continue;
                if (sibling->geometry().intersects(label->geometry()))
                    problems << QStringLiteral("%1 lies over %2")
                                    .arg(Describe(sibling, sibling->toolTip()), Describe(label, label->text()));
            }
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            if (button->text().isEmpty() || qobject_cast<QToolButton *>(button))
                continue;
            const QString text = Shown(button->text());
            const QSize needed(button->fontMetrics().horizontalAdvance(text), button->fontMetrics().height());
            const QRect room = ButtonTextRoom(button, unclipped);
            if (needed.width() > room.width() || needed.height() > room.height())
                problems << QStringLiteral("%1: needs %2x%3 px, has %4x%5")
                                .arg(Describe(button, text))
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(room.width())
                                .arg(room.height());
            if (button->sizeHint().height() > button->height())
                problems << QStringLiteral("%1: needs %2 px height, has %3")
                                .arg(Describe(button, text))
                                .arg(button->sizeHint().height())
                                .arg(button->height());
        } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
            if (group->title().isEmpty())
                continue;
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            if (group->isCheckable())
                option.subControls |= QStyle::SC_GroupBoxCheckBox;
            const QRect title =
                group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            if (title.right() > unclipped.right())
                problems << QStringLiteral("%1: title ends at %2 px, box is %3")
                                .arg(Describe(group, group->title()))
                                .arg(title.right() + 1)
                                .arg(group->width());
        }
    }
    return problems;
}


// Shows the window at its own size and records what does not fit.
void Check(QWidget *window, const QString &name, QStringList &problems)
{
    if (!window->isVisible())
        window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window)) << qPrintable(name);
    // Layouts and polish settle in the next turns of the event loop.
    QTest::qWait(20);
    for (const QString &problem : TextsThatDoNotFit(window))
        problems << name + QStringLiteral(": ") + problem;
}

class TextsFitTest : public TreeTest
{
protected:
    void SetUp() override
    {
        m_savedFont = QApplication::font();
        // A fixed, common font, so that the test measures the same on any
        // machine and platform.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        TreeTest::SetUp();
    }

    void TearDown() override
    {
        TreeTest::TearDown();
        QApplication::setFont(m_savedFont);
    }

    // The properties dialog for one node.
    void CheckProperties(TBookmarkNode *node, const QString &name, QStringList &problems,
                         const std::function<void()> &prepare = {})
    {
        Select({node});
        frmMainNew->mnuPropertiesClick();
        ASSERT_NE(frmProperties, nullptr);
        if (prepare)
            prepare();
        Check(frmProperties, name, problems);
        frmProperties->hide();
    }

    // Every dialog, each preferences page and every wizard page.
    void CheckDialogs(QStringList &problems)
    {
        CheckProperties(Node(Alpha(), "News"), QStringLiteral("bookmark properties"), problems);
        CheckProperties(Node(Alpha(), "Folder"), QStringLiteral("folder properties"), problems);
        CheckProperties(Node(Alpha(), "News"), QStringLiteral("bookmark properties, keyword column"), problems,
                        [] { frmProperties->btnExpandRightClick(); });

        std::vector<TDialogMaker> dialogs = SmallDialogs();
        dialogs.push_back({"enter passphrase of a catalog", [] {
                               // The prompt as a catalog with a long name sets it.
                               auto *dialog = new TfrmPass2;
                               dialog->Label1->setText(
                                   QStringLiteral("Catalog Research Bookmarks of the Whole Department 2024 is "
                                                  "protected. Please enter the passphrase."));
                               return dialog;
                           }});
        for (const auto &d : dialogs) {
            std::unique_ptr<QDialog> dialog(d.Make());
            Check(dialog.get(), QString::fromLatin1(d.Name), problems);
        }
        {
            TfrmSearch search;
            search.show();
            if (!search.cbName->isVisible())
                search.btnOptionsClick();
            Check(&search, QStringLiteral("search with its options"), problems);
            EXPECT_TRUE(search.cbName->isVisible());
        }

        // Every page of the preferences.
        {
            TNoPreferencesHost host;
            TfrmPreferences preferences(&host);
            preferences.show();
            for (int page = 0; page < preferences.Pages->count(); ++page) {
                preferences.Pages->setCurrentIndex(page);
                Check(&preferences, QStringLiteral("preferences page %1").arg(page), problems);
            }
        }

        // Every page of the two wizards, gone through as the user does: the
        // import from each source up to a failed import's result, the export of
        // a catalog with entries and of an empty one.
        const auto goThrough = [&problems](QWizard &wizard, const QString &name,
                                           const std::vector<std::function<void()>> &fills) {
            wizard.restart();
            Check(&wizard, name + QStringLiteral(" page 0"), problems);
            for (const auto &fill : fills) {
                fill();
                const int before = wizard.currentId();
                wizard.next();
                EXPECT_NE(wizard.currentId(), before) << qPrintable(name);
                Check(&wizard, name + QStringLiteral(" page %1").arg(wizard.currentId()), problems);
            }
        };
        {
            TfrmImport import;
            QRadioButton *sources[] = {import.rbIE, import.rbNB, import.rbOB, import.rbFF};
            for (QRadioButton *source : sources) {
                goThrough(import, QStringLiteral("import wizard, ") + source->text(),
                          {[] {}, [source] { source->setChecked(true); }, [] {},
                           [&] { import.edtPath->setText(Path(QStringLiteral("nothing/here"))); }});
            }
        }
        MakeCatalog(QStringLiteral("Empty"));
        for (const QString &catalog : {QStringLiteral("Alpha"), QStringLiteral("Empty")}) {
            TfrmExport exportWizard;
            goThrough(exportWizard, QStringLiteral("export wizard, ") + catalog,
                      {[] {}, [&] { exportWizard.cbCatalogs->setCurrentText(catalog); }, [] {},
                       [&] { exportWizard.edtPath->setText(Path(catalog + QStringLiteral(".html"))); }});
        }

        // A message box with a long text.
        MessageBoxTestHook::SetInspector([&problems](QMessageBox *box) {
            Check(box, QStringLiteral("message box"), problems);
        });
        ShowMessageBox(QStringLiteral("The catalog could not be opened because another program holds it; close that "
                                      "program and try again."),
                       mkError);
        MessageBoxTestHook::SetInspector(nullptr);
    }

    QFont m_savedFont;
};


TEST_F(TextsFitTest, EveryDialogAndPanelShowsItsWholeTexts)
{
    ASSERT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("DejaVu Sans"));
    QStringList problems;
    TfrmMainNew &w = *frmMainNew;

    // The main window with its details panel and the keyword panel open.
    Select({Node(Alpha(), "News")});
    w.KeywordPanelMode = 0;
    w.btnKeywordsClick();
    Check(&w, QStringLiteral("main window"), problems);
    w.btnKeywordsClick();
    // The details panel with its user name and password row.
    w.btnShowUserNameAndPasswordClick();
    Check(&w, QStringLiteral("main window, user name and password shown"), problems);

    CheckDialogs(problems);

    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
}

// The dialogs keep their texts whole in the larger font of many desktops.
TEST_F(TextsFitTest, DialogsShowTheirWholeTextsInALargerFont)
{
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    QStringList problems;
    CheckDialogs(problems);
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
}

// The keyword panel folded to its bar while a filter is on: the match count
// beside the close button, which must not lie over it.
TEST_F(TextsFitTest, KeywordBarShowsTheWholeMatchCount)
{
    QStringList problems;
    TfrmMainNew &w = *frmMainNew;
    w.KeywordPanelMode = 2;
    w.lblFound->setText(QStringLiteral("100000 matches found."));
    w.lblFound->show();
    w.LayoutKeywordPanel();
    Check(&w, QStringLiteral("main window, keyword bar"), problems);
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join(QLatin1Char('\n')));
}

} // namespace

// Every dialog with a one-line field, used with the keyboard: Tab leaves
// each field for another control of the dialog and Shift+Tab comes back,
// and Enter in a field presses the dialog's default button. The keys go to
// the dialog's window, as a person's keys do.
#include "MainWindowFixture.h"

#include "ProgramDialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

#include <memory>

namespace {

class DialogKeysTest : public MainWindowTest
{
protected:
    // The one-line fields the user can type into, in the order Tab visits.
    static QList<QLineEdit *> Fields(QWidget *dialog)
    {
        QList<QLineEdit *> fields;
        QWidget *w = dialog;
        do {
            w = w->nextInFocusChain();
            auto *edit = qobject_cast<QLineEdit *>(w);
            if (edit && edit->isVisible() && edit->isEnabled() && !edit->isReadOnly() &&
                !qobject_cast<QAbstractSpinBox *>(edit->parentWidget()) && !fields.contains(edit))
                fields << edit;
        } while (w != dialog);
        return fields;
    }

    // The default button; a dialog that has none on purpose (Enter in the
    // rating name closes only when a name was typed) by its OK.
    static QPushButton *DefaultButton(QWidget *dialog)
    {
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->isDefault() && button->isVisible())
                return button;
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == QLatin1String("OK") && button->isVisible())
                return button;
        return nullptr;
    }

    static QString Name(const QWidget *w)
    {
        return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    }

    // The dialog made, prepared, shown and active.
    static std::unique_ptr<QDialog> Open(const std::function<QDialog *()> &make,
                                         const std::function<void(QDialog *)> &prepare)
    {
        std::unique_ptr<QDialog> dialog(make());
        if (prepare)
            prepare(dialog.get());
        dialog->show();
        dialog->activateWindow();
        EXPECT_TRUE(TestSupport::WaitFor([&] { return QApplication::activeWindow() == dialog.get(); }, 5000));
        return dialog;
    }

    // Tab and Shift+Tab from each field; Enter in each field ends as the
    // default button does.
    void CheckKeys(const char *name, const std::function<QDialog *()> &make,
                   const std::function<void(QDialog *)> &prepare = {})
    {
        SCOPED_TRACE(name);
        std::unique_ptr<QDialog> dialog = Open(make, prepare);
        const QList<QLineEdit *> fields = Fields(dialog.get());
        const int count = fields.size();
        for (int i = 0; i < count; ++i) {
            QLineEdit *field = fields.at(i);
            SCOPED_TRACE(Name(field).toStdString());
            field->setFocus();
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Tab);
            QWidget *next = QApplication::focusWidget();
            EXPECT_NE(next, field) << "Tab stays in the field";
            EXPECT_TRUE(next && dialog->isAncestorOf(next)) << "Tab leaves the dialog";
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Tab, Qt::ShiftModifier);
            EXPECT_EQ(QApplication::focusWidget(), field) << "Shift+Tab does not come back";
        }
        QStringList names;
        for (QLineEdit *field : fields)
            names << Name(field);
        dialog.reset();

        // Enter in each field, every field filled in, ends as a click on
        // the default button does (the dialog made afresh for each).
        const auto outcome = [&](int field, bool enter) {
            const std::unique_ptr<QDialog> d = Open(make, prepare);
            const QList<QLineEdit *> all = Fields(d.get());
            for (QLineEdit *edit : all)
                edit->setText(QStringLiteral("x"));
            QPushButton *button = DefaultButton(d.get());
            EXPECT_NE(button, nullptr) << "no default button";
            if (!button)
                return std::make_pair(-1, false);
            EXPECT_TRUE(button->isEnabled()) << "the default button is not enabled with every field filled in";
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            if (enter) {
                all.value(field)->setFocus();
                QTest::keyClick(d->windowHandle(), Qt::Key_Return);
            } else {
                button->click();
            }
            return std::make_pair(d->isVisible() ? -1 : d->result(), clicked.count() > 0);
        };
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(names.at(i).toStdString());
            const auto byClick = outcome(i, false);
            const auto byEnter = outcome(i, true);
            EXPECT_EQ(byEnter.first, byClick.first) << "Enter does not end as the default button does";
            EXPECT_NE(byClick.first, int(QDialog::Rejected)) << "the default button cancels";
        }
    }
};

} // namespace

TEST_F(DialogKeysTest, SmallDialogs)
{
    for (const TDialogMaker &maker : SmallDialogs())
        CheckKeys(maker.Name, maker.Make);
}

TEST_F(DialogKeysTest, PreferencesPages)
{
    TNoPreferencesHost host;
    TfrmPreferences probe(&host);
    for (int page = 0; page < probe.Pages->count(); ++page) {
        const std::string name = "preferences page " + std::to_string(page);
        CheckKeys(name.c_str(), [&host] { return new TfrmPreferences(&host); },
                  [page](QDialog *d) { static_cast<TfrmPreferences *>(d)->Pages->setCurrentIndex(page); });
    }
}

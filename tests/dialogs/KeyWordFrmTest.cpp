// The keyword dialog: its texts, and the result each way of closing it gives.
#include "KeyWordFrm.h"
#include "Preferences.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

TEST(KeyWordFrmTest, CarriesItsTextsAndCancelAllStartsDisabled)
{
    TfrmKeyword dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" Keyword"));
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("Keyword:"));
    EXPECT_EQ(dialog.btnOk->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.btnCancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog.btnAbort->text(), QStringLiteral("Cancel All"));
    // Cancel All starts disabled; the closing test enables it before each run so that its click
    // has an effect.
    EXPECT_FALSE(dialog.btnAbort->isEnabled());
    EXPECT_EQ(dialog.windowType(), Qt::Tool);
}

TEST(KeyWordFrmTest, EachWayOfClosingGivesItsResult)
{
    struct Case
    {
        const char *what;
        std::function<void(TfrmKeyword &)> close;
        int result;
    };
    const Case cases[] = {
        {"OK", [](TfrmKeyword &d) { d.btnOk->click(); }, QDialog::Accepted},
        {"Enter", [](TfrmKeyword &d) { QTest::keyClick(d.edtKeyword, Qt::Key_Return); }, QDialog::Accepted},
        {"Cancel", [](TfrmKeyword &d) { d.btnCancel->click(); }, QDialog::Rejected},
        {"Escape", [](TfrmKeyword &d) { QTest::keyClick(d.edtKeyword, Qt::Key_Escape); }, QDialog::Rejected},
        {"close box", [](TfrmKeyword &d) { d.close(); }, QDialog::Rejected},
        {"Cancel All", [](TfrmKeyword &d) { d.btnAbort->click(); }, TfrmKeyword::Abort},
    };
    for (const Case &c : cases) {
        TfrmKeyword dialog;
        dialog.btnAbort->setEnabled(true);
        dialog.edtKeyword->setText(QStringLiteral("news"));
        bool focused = false;
        // A zero-delay timer fires only once exec() runs its event loop, so focus is read and the
        // closing step acts on the shown modal dialog.
        QTimer::singleShot(0, &dialog, [&] {
            // The keyword edit counts as focused if it is either the application's focus widget or
            // the dialog's own.
            focused = QApplication::focusWidget() == dialog.edtKeyword || dialog.focusWidget() == dialog.edtKeyword;
            c.close(dialog);
            // A step that leaves the dialog open is rejected here, so exec() still returns and the
            // loop goes on.
            if (dialog.isVisible())
                dialog.reject();
        });
        EXPECT_EQ(dialog.exec(), c.result) << c.what;
        EXPECT_TRUE(focused) << c.what;
        // Every way of closing keeps the typed keyword.
        EXPECT_EQ(dialog.edtKeyword->text(), QStringLiteral("news")) << c.what;
    }
}

// Steps that drive frmPass2 through its widgets (see ModalDriver).
#pragma once

#include "ModalDriver.h"
#include "Pass2Frm.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace Pass2Steps {

// Clearing first makes each step replace earlier text. Keys go through QTest, so the edit reacts
// as it would to a user.
inline ModalDriver::Step Type(const QString &text)
{
    return [text] {
        frmPass2->edtPass1->clear();
        QTest::keyClicks(frmPass2->edtPass1, text);
    };
}

inline ModalDriver::Step ClickOk()
{
    return [] { QTest::mouseClick(frmPass2->btnOk, Qt::LeftButton); };
}

inline ModalDriver::Step ClickCancel()
{
    return [] { QTest::mouseClick(frmPass2->btnCancel, Qt::LeftButton); };
}

inline ModalDriver::Step PressEnter()
{
    // Return in the edit, which the tests expect to act like OK.
    return [] { QTest::keyClick(frmPass2->edtPass1, Qt::Key_Return); };
}

} // namespace Pass2Steps

// Message boxes, the yes/no question, the stay-on-top switch and the
// gradient background, driven offscreen through the message-box test hook.
#include "GradientPanel.h"
#include "Preferences.h"
#include "WindowHelpers.h"

#include <QLabel>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class WindowHelpersTest : public ::testing::Test
{
protected:
    // Copies the whole global preferences so each test can change the gradient switch and colours
    // freely, then clears the hook and switches it on so each box shown goes through it and takes
    // its answer from the hook's queue.
    void SetUp() override
    {
        Saved = Prefs;
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
    }
    // Clears the hook's queued answers, default and record of shown boxes before restoring the
    // preferences, so no test sees what an earlier one left behind.
    void TearDown() override
    {
        MessageBoxTestHook::Reset();
        Prefs = Saved;
    }

    // The preferences as they were before the test, put back in TearDown.
    TPreferences Saved;
};

// What the inspector saw of a box while it was shown.
struct BoxLook
{
    QString Caption;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    // Stays null when the box has no gradient panel or the inspector never ran.
    TGradientPanel *Gradient = nullptr;
    bool GradientVisible = false;
    QColor GradientStart;
    QColor GradientEnd;
    bool GradientCoversBox = false;
    bool GradientBehindEverything = false;
    // Starts true so that an inspector that never ran makes the EXPECT_FALSE checks fail instead
    // of passing silently.
    bool LabelsFillBackground = true;
    int ButtonCount = 0;
};

// Installs an inspector that writes into the caller's look while a box is shown, so look must
// still exist when ShowMessageBox or AskYesNo runs.
void LookAt(BoxLook &look)
{
    MessageBoxTestHook::SetInspector([&look](QMessageBox *box) {
        look.Caption = box->windowTitle();
        look.Icon = box->icon();
        look.Gradient = box->findChild<TGradientPanel *>();
        if (look.Gradient) {
            look.GradientVisible = look.Gradient->isVisible();
            look.GradientStart = look.Gradient->StartColor();
            look.GradientEnd = look.Gradient->EndColor();
            // The panel's geometry is in the box's coordinates, so covering the box means equal to
            // box->rect().
            look.GradientCoversBox = look.Gradient->geometry() == box->rect();
            // A widget's children list follows the stacking order, so the first widget child is
            // painted below all the others.
            const QObjectList children = box->children();
            const QObject *firstWidget = nullptr;
            for (const QObject *child : children)
                if (child->isWidgetType()) {
                    firstWidget = child;
                    break;
                }
            look.GradientBehindEverything = firstWidget == look.Gradient;
        }
        // Reset to false and then ORed over each label, so a box without labels also reads false.
        look.LabelsFillBackground = false;
        for (QLabel *label : box->findChildren<QLabel *>())
            look.LabelsFillBackground = look.LabelsFillBackground || label->autoFillBackground();
        look.ButtonCount = int(box->buttons().size());
    });
}

} // namespace

TEST_F(WindowHelpersTest, MessageBoxKindsGiveTheirIconsUnderTheProgramCaption)
{
    const struct
    {
        int Kind;
        QMessageBox::Icon Icon;
    } cases[] = {
        {mkWarning, QMessageBox::Warning},         {mkError, QMessageBox::Critical},
        {mkInformation, QMessageBox::Information}, {mkConfirmation, QMessageBox::Question},
        {mkCustom, QMessageBox::NoIcon},
    };
    // Gradient off, so only caption, icon and button count are compared.
    Prefs.UseGradient = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Kind);
        BoxLook look;
        LookAt(look);
        ShowMessageBox(QStringLiteral("Text %1").arg(c.Kind), c.Kind);
        EXPECT_EQ(look.Caption, QStringLiteral("Velmora"));
        EXPECT_EQ(look.Icon, c.Icon);
        EXPECT_EQ(look.ButtonCount, 1);
    }
    const QList<MessageBoxTestHook::Shown> shown = MessageBoxTestHook::ShownBoxes();
    ASSERT_EQ(shown.size(), 5);
    // The second case, mkError, is formatted as "Text 1", so its kind value is 1 and the record
    // keeps both text and kind in the order shown.
    EXPECT_EQ(shown.at(1).Text, QStringLiteral("Text 1"));
    EXPECT_EQ(shown.at(1).Kind, 1);
}

TEST_F(WindowHelpersTest, GradientShowsOnlyWhenSwitchedOnWithTheSettingColours)
{
    Prefs.UseGradient = true;
    Prefs.GradStart = 16777198; // 0xFFFFEE
    Prefs.GradStop = 16506843;  // 0xFBDFDB: red DB, green DF, blue FB
    BoxLook look;
    LookAt(look);
    ShowMessageBox(QStringLiteral("with gradient"), mkInformation);
    ASSERT_NE(look.Gradient, nullptr);
    EXPECT_TRUE(look.GradientVisible);
    // The colour settings hold red in the low byte: 0xFFFFEE gives red EE, green FF and blue FF.
    EXPECT_EQ(look.GradientStart, QColor(0xEE, 0xFF, 0xFF));
    EXPECT_EQ(look.GradientEnd, QColor(0xDB, 0xDF, 0xFB));
    EXPECT_TRUE(look.GradientCoversBox);
    // The panel must lie behind the labels and buttons, or it would hide them.
    EXPECT_TRUE(look.GradientBehindEverything);
    EXPECT_FALSE(look.LabelsFillBackground);

    // With the switch off, the box gets no panel at all rather than a hidden one.
    Prefs.UseGradient = false;
    BoxLook plain;
    LookAt(plain);
    ShowMessageBox(QStringLiteral("plain"), mkError);
    EXPECT_EQ(plain.Gradient, nullptr);
    EXPECT_EQ(plain.Caption, QStringLiteral("Velmora"));
    EXPECT_FALSE(plain.LabelsFillBackground);
}

TEST_F(WindowHelpersTest, AskYesNoIsTrueOnlyForYes)
{
    BoxLook look;
    LookAt(look);
    // Queued answers are used one per question, in order: yes, then no, then the close button.
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Yes);
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::No);
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::Close);
    EXPECT_TRUE(AskYesNo(QStringLiteral("Delete?")));
    EXPECT_EQ(look.Caption, QStringLiteral("Velmora"));
    EXPECT_EQ(look.Icon, QMessageBox::Question);
    EXPECT_EQ(look.ButtonCount, 2);
    EXPECT_FALSE(AskYesNo(QStringLiteral("Delete?")));
    // The window's close button.
    EXPECT_FALSE(AskYesNo(QStringLiteral("Delete?")));
    const QList<MessageBoxTestHook::Shown> shown = MessageBoxTestHook::ShownBoxes();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown.at(0).Kind, mkConfirmation);
    // Given records which answer the hook gave to each box.
    EXPECT_EQ(shown.at(2).Given, MessageBoxTestHook::Close);
}

TEST_F(WindowHelpersTest, EmptyQueueAnswersWithTheDefault)
{
    // With an empty queue and no default set, the answer is Close, which AskYesNo counts as no.
    EXPECT_FALSE(AskYesNo(QStringLiteral("default is close")));
    MessageBoxTestHook::SetDefaultAnswer(MessageBoxTestHook::Yes);
    EXPECT_TRUE(AskYesNo(QStringLiteral("default is yes")));
    EXPECT_TRUE(AskYesNo(QStringLiteral("still yes")));
    // A queued answer is used before the default.
    MessageBoxTestHook::PushAnswer(MessageBoxTestHook::No);
    EXPECT_FALSE(AskYesNo(QStringLiteral("queued no first")));
    EXPECT_EQ(MessageBoxTestHook::ShownTexts(),
              (QStringList{"default is close", "default is yes", "still yes", "queued no first"}));
}

TEST_F(WindowHelpersTest, StayOnTopKeepsGeometryAndVisibility)
{
    QWidget window;
    window.setGeometry(120, 140, 300, 200);
    window.show();
    const QRect geometry = window.geometry();

    // Changing window flags hides a shown Qt widget, so the checks below confirm the window is
    // shown again at the same place and that the native window carries the hint too.
    SetStayOnTop(&window, true);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_TRUE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), geometry);

    SetStayOnTop(&window, false);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), geometry);

    // A widget that was never shown gets the hint but stays hidden.
    QWidget hidden;
    hidden.setGeometry(10, 20, 100, 80);
    SetStayOnTop(&hidden, true);
    EXPECT_TRUE(hidden.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(hidden.isVisible());
    EXPECT_EQ(hidden.geometry(), QRect(10, 20, 100, 80));
}

TEST(GradientPanelTest, ColourSettingsHaveRedInTheLowByte)
{
    const struct
    {
        int32_t Setting;
        QColor Color;
    } cases[] = {
        {255, QColor(255, 0, 0)},
        {0x00FF00, QColor(0, 255, 0)},
        {0xFF0000, QColor(0, 0, 255)},
        {16578029, QColor(0xED, 0xF5, 0xFC)},
        {0, QColor(0, 0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Setting);
        EXPECT_EQ(ColorFromSetting(c.Setting), c.Color);
    }
}

TEST(GradientPanelTest, FollowsTheSettingAndFillsItsParent)
{
    const TPreferences saved = Prefs;
    QWidget form;
    // The label is created before the panel, so the panel starts after it among the form's
    // children; ApplySettings must move it to the front of that list.
    auto *other = new QLabel(QStringLiteral("in front"), &form);
    auto *gradient = new TGradientPanel(&form);
    form.resize(200, 100);
    form.show();

    Prefs.UseGradient = true;
    // With red in the low byte, 0x0000FF is pure red and 0xFF0000 pure blue.
    Prefs.GradStart = 0x0000FF;
    Prefs.GradStop = 0xFF0000;
    gradient->ApplySettings();
    EXPECT_TRUE(gradient->isVisible());
    EXPECT_EQ(gradient->StartColor(), QColor(Qt::red));
    EXPECT_EQ(gradient->EndColor(), QColor(Qt::blue));
    EXPECT_EQ(form.children().indexOf(gradient), 0) << "the gradient must lie behind the other controls";
    EXPECT_GT(form.children().indexOf(other), 0);

    // The panel follows later resizes of its parent, not only the size it had when settings were
    // applied.
    form.resize(320, 240);
    EXPECT_EQ(gradient->geometry(), form.rect());

    Prefs.UseGradient = false;
    gradient->ApplySettings();
    // Switching off hides the panel, which stays a child of the form.
    EXPECT_FALSE(gradient->isVisible());
    Prefs = saved;
}

// The tree's clipboard data from another running process, on a real X
// display: the node stream it offers is refused (its catalog reference means
// nothing here), and the web address it offers beside it still pastes.
#include "TreeFixture.h"

#include <QProcess>

namespace {

const bool g_platformChosen = [] {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "xcb")
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    return true;
}();

class ClipboardProcess : public TreeTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display";
        TreeTest::SetUp();
    }

    void TearDown() override
    {
        if (m_probe.state() != QProcess::NotRunning) {
            m_probe.closeWriteChannel();
            m_probe.waitForFinished(5000);
        }
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            TreeTest::TearDown();
    }

    QProcess m_probe;
};

} // namespace

TEST_F(ClipboardProcess, AnotherProcessesNodeStreamIsRefusedAndItsWebAddressPastes)
{
    TfrmMainNew &w = *frmMainNew;
    TBookmarkNode *news = Node(Alpha(), "News");
    // The very handle and id that would copy News here if the stream were used.
    const uint32_t handle = NodeStream::CatalogHandle(Cat(0));
    m_probe.start(QStringLiteral(VELMORA_CLIPBOARD_PROBE),
                  {QString::number(handle), QString::number(news->Data.Id)});
    ASSERT_TRUE(m_probe.waitForStarted(10000));
    ASSERT_TRUE(m_probe.waitForReadyRead(20000));
    ASSERT_EQ(m_probe.readLine().trimmed(), QByteArray("ready"));
    ASSERT_TRUE(QTest::qWaitFor([] {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasFormat(CF_VIRTUALTREE) && data->hasUrls();
    }, 10000));

    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.Tree1->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Tree1->hasFocus(); }));
    Select({Node(Beta(), "Target")});
    w.PasteNodes();
    EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(http://other-process.example/),Other"));
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep)),News,Trips"));
    const int32_t targetId = Cat(1)->GetChild(0, 0);
    TUrl pasted;
    ASSERT_TRUE(Cat(1)->ReadUrl(Cat(1)->GetChild(targetId, 0), pasted));
    EXPECT_EQ(pasted.Url, "http://other-process.example/");
}

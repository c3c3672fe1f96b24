// The tree's clipboard data between this process and another one on a real
// X display: the node stream another process offers is refused (its catalog
// reference means nothing here), the web address beside it still pastes;
// entries and folders copied in another instance paste as they are there;
// other programs read addresses, links and captions of what this one
// copied.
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

    // Pastes the clipboard onto the node with the tree focused in the active
    // window, as Ctrl+V does.
    void PasteOnto(TBookmarkNode *target)
    {
        TfrmMainNew &w = *frmMainNew;
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.Tree1->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.Tree1->hasFocus(); }));
        Select({target});
        w.PasteNodes();
    }

    // Starts the probe and waits for its "ready".
    void StartProbe(const QStringList &arguments)
    {
        m_probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_probe.start(QStringLiteral(VELMORA_CLIPBOARD_PROBE), arguments);
        ASSERT_TRUE(m_probe.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_probe.canReadLine(); }, 20000));
        ASSERT_EQ(m_probe.readLine().trimmed(), QByteArray("ready"));
    }

    // What the reading probe saw on the clipboard: each format's data, and
    // "pasted" for the text a line edit got.
    QMap<QString, QByteArray> ReadByProbe()
    {
        QMap<QString, QByteArray> seen;
        m_probe.write("go\n");
        for (;;) {
            // This process owns the clipboard: it must go on answering.
            if (!QTest::qWaitFor([this] { return m_probe.canReadLine(); }, 20000)) {
                ADD_FAILURE() << "the probe did not finish reading";
                return seen;
            }
            const QByteArray line = m_probe.readLine().trimmed();
            if (line == "end")
                return seen;
            const qsizetype tab = line.indexOf('\t');
            seen.insert(QString::fromUtf8(line.left(tab)), QByteArray::fromHex(line.mid(tab + 1)));
        }
    }

    QProcess m_probe;
};

} // namespace

TEST_F(ClipboardProcess, AnotherProcessesNodeStreamIsRefusedAndItsWebAddressPastes)
{
    TBookmarkNode *news = Node(Alpha(), "News");
    // The very handle and id that would copy News here if the stream were used.
    const uint32_t handle = NodeStream::CatalogHandle(Cat(0));
    StartProbe({QString::number(handle), QString::number(news->Data.Id)});
    ASSERT_TRUE(QTest::qWaitFor([] {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasFormat(CF_VIRTUALTREE) && data->hasUrls();
    }, 10000));

    PasteOnto(Node(Beta(), "Target"));
    EXPECT_EQ(Dump(Cat(1)), QStringLiteral("Target(http://other-process.example/),Other"));
    EXPECT_EQ(Dump(Cat(0)), QStringLiteral("Folder(Inner,Sub(Deep)),News,Trips"));
    const int32_t targetId = Cat(1)->GetChild(0, 0);
    TUrl pasted;
    ASSERT_TRUE(Cat(1)->ReadUrl(Cat(1)->GetChild(targetId, 0), pasted));
    EXPECT_EQ(pasted.Url, "http://other-process.example/");
}

// Another instance copies a folder of 240 bookmarks with everything in
// them, an empty folder and two bookmarks: they paste here as they are
// there, folders whole, never as a bookmark named after a folder.
TEST_F(ClipboardProcess, EntriesAndFoldersCopiedInAnotherInstancePasteAsTheyAre)
{
    MakeCatalog(QStringLiteral("Remote"), false, [](TCatalog &c) {
        c.BeginUpdate();
        c.AddUrl("Herald", "http://herald.example/", "", "", 0);
        c.AddGroup("Trips", 0);
        const int32_t tools = c.AddGroup("Top tools 66", 0);
        for (int i = 0; i < 240; ++i) {
            const QByteArray n = QByteArray::number(i);
            const int32_t id = c.AddUrl("Tool " + n, "https://tools.example/" + n, "about " + n,
                                        "kind" + QByteArray::number(i % 3), tools);
            TUrl url;
            c.ReadUrl(id, url);
            url.Rating = i % 6;
            c.WriteUrl(id, url);
        }
        c.AddUrl("Weather \xc3\xa9t\xc3\xa9", "https://weather.example/today?a=1&b=2", "", "", 0);
        EXPECT_TRUE(c.EndUpdate());
    });
    // The other instance copies all four.
    StartProbe({QStringLiteral("instance"), QStringLiteral("Remote")});
    ASSERT_TRUE(QTest::qWaitFor([] {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasFormat(CF_VIRTUALTREE) && data->hasText();
    }, 10000));

    PasteOnto(Node(Beta(), "Target"));
    EXPECT_TRUE(MessageBoxTestHook::ShownTexts().isEmpty()) << MessageBoxTestHook::ShownTexts().join('\n').toStdString();
    // In the other window's tree order (folders first), as within one window.
    const QString dump = Dump(Cat(1));
    EXPECT_TRUE(dump.startsWith(QStringLiteral("Target(Top tools 66(Tool 0,Tool 1,"))) << dump.left(200).toStdString();
    EXPECT_TRUE(dump.endsWith(QStringLiteral("Tool 239),Trips(),Herald,Weather \u00e9t\u00e9),Other")))
        << dump.right(200).toStdString();
    const int32_t target = Cat(1)->GetChild(0, 0);
    ASSERT_EQ(Cat(1)->ChildCount(target), 4);
    TUrl herald, weather;
    ASSERT_TRUE(Cat(1)->ReadUrl(Cat(1)->GetChild(target, 2), herald));
    ASSERT_TRUE(Cat(1)->ReadUrl(Cat(1)->GetChild(target, 3), weather));
    EXPECT_EQ(herald.Url, "http://herald.example/");
    EXPECT_EQ(weather.Url, "https://weather.example/today?a=1&b=2");
    const int32_t tools = Cat(1)->GetChild(target, 0);
    ASSERT_EQ(Cat(1)->ChildCount(tools), 240);
    for (int i = 0; i < 240; i += 47) {
        TUrl url;
        ASSERT_TRUE(Cat(1)->ReadUrl(Cat(1)->GetChild(tools, i), url));
        QByteArray keywords;
        Cat(1)->GetKeywordText(url.KeywordIds, keywords);
        const QByteArray n = QByteArray::number(i);
        EXPECT_EQ(url.Name + '|' + url.Url + '|' + url.Description + '|' + keywords + '|' +
                      QByteArray::number(url.Rating),
                  "Tool " + n + "|https://tools.example/" + n + "|about " + n + "|kind" + QByteArray::number(i % 3) +
                      '|' + QByteArray::number(i % 6));
    }
}

TEST_F(ClipboardProcess, OtherProgramsReadAddressesLinksAndCaptions)
{
    TfrmMainNew &w = *frmMainNew;
    w.ExpandNode(Alpha());
    Select({Node(Alpha(), "Trips"), Node(Alpha(), "Folder"), Node(Alpha(), "News")});
    w.CopyNodes();
    StartProbe({QStringLiteral("read")});
    const QMap<QString, QByteArray> seen = ReadByProbe();

    EXPECT_EQ(seen.value(QStringLiteral("text/uri-list")), QByteArray("http://news/\r\nhttp://trips/\r\n"));
    EXPECT_EQ(seen.value(CF_URL), QByteArray("http://news/\nNews\nhttp://trips/\nTrips"));
    const QByteArray html = seen.value(QStringLiteral("text/html"));
    EXPECT_TRUE(html.contains("<a href=\"http://news/\">News</a>")) << html.constData();
    EXPECT_TRUE(html.contains("Folder<br>")) << html.constData();
    EXPECT_EQ(seen.value(QStringLiteral("text/plain")), QByteArray("Folder\r\nNews\r\nTrips"));
    EXPECT_TRUE(seen.contains(QStringLiteral("text/csv")));
    EXPECT_TRUE(seen.contains(QStringLiteral("text/rtf")));
    // A text field gets the captions.
    const QByteArray pasted = seen.value(QStringLiteral("pasted"));
    EXPECT_TRUE(pasted.startsWith("Folder")) << pasted.constData();
    EXPECT_TRUE(pasted.contains("Trips")) << pasted.constData();
}

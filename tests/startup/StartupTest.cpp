// The real program, started as a process with its own settings roots:
// settings written at the end of a run, read back by the next, and the
// hand-over of a second instance to the first (also while the first asks
// for the start-up passphrase, on the X display with a window manager and a
// notification area).
#include "StartupFixture.h"

#include "Catalog.h"
#include "CatalogEnvironment.h"
#include "WindowEvents.h"

#include <QHash>
#include <QStandardPaths>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/file.h>

TEST_F(StartupTest, FirstRunWritesEveryDefaultAndTheNextRunReadsThemBack)
{
    QProcess first;
    Start(first);
    EndSession(first);

    QSettings raw(UserFile(), QSettings::IniFormat);
    raw.beginGroup(QStringLiteral("Settings"));
    const QStringList stored = raw.childKeys();
    for (const char *name : {"StayOnTop", "MultipleInstance", "MinimizeOnClose", "Top", "Left", "Width", "Height",
                             "KWWidth", "KWHeight", "DetailsOpen", "StartCatalogId", "UseGradient", "GradStart",
                             "HotKeyActMod", "HotKeyAct", "Ratings", "PassOne", "UseShared", "TipOfTheDay", "AutoPurge"})
        EXPECT_TRUE(stored.contains(QLatin1String(name))) << name;
    EXPECT_GE(stored.size(), 59);
    EXPECT_EQ(Stored(QStringLiteral("Width")).toInt(), 274);
    EXPECT_EQ(Stored(QStringLiteral("MultipleInstance")).toInt(), 0);
    // No passphrase ever reaches the file.
    for (const QString &key : stored)
        EXPECT_FALSE(key.contains(QLatin1String("KeywordInit")) || key.contains(QLatin1String("Catalogs"))) << qPrintable(key);

    // The next run reads what the first stored and writes it back unchanged.
    {
        QSettings edit(UserFile(), QSettings::IniFormat);
        edit.setValue(QStringLiteral("Settings/Height"), 433);
        edit.setValue(QStringLiteral("Settings/TipOfTheDay"), 0);
        edit.setValue(QStringLiteral("Settings/MultipleInstance"), 1);
    }
    QProcess second;
    Start(second);
    EndSession(second);
    EXPECT_EQ(Stored(QStringLiteral("Height")).toInt(), 433);
    EXPECT_EQ(Stored(QStringLiteral("TipOfTheDay")).toInt(), 0);
    EXPECT_EQ(Stored(QStringLiteral("MultipleInstance")).toInt(), 1);
}

// A note line with one quote, or a stray byte sequence, before the values of
// the settings file: the values after it still count at the start and are
// still there after the exit, and so is the line itself.
TEST_F(StartupTest, ValuesAfterANoteOrAStrayLineSurviveAStartAndAnExit)
{
    const struct {
        const char *what;
        QByteArray line;
    } cases[] = {
        {"a note with one quote", "# settings for the 24\" screen"},
        {"a stray byte sequence", "\xff\r["},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::WriteFile(UserFile(), "[Settings]\n" + c.line +
                                               "\nTipOfTheDay=0\nHeight=433\nGradStart=12345\n"
                                               "Ratings=\"0 - None;5 - Caf\xC3\xA9;\"\n");
        QProcess program;
        // A box that names the line answers itself.
        Env.insert(QStringLiteral("VELMORA_TEST_MESSAGE_BOXES"), QStringLiteral("1"));
        Start(program);
        Env.remove(QStringLiteral("VELMORA_TEST_MESSAGE_BOXES"));
        EndSession(program);
        const QByteArray after = TestSupport::ReadFile(UserFile());
        EXPECT_TRUE(after.startsWith("[Settings]\n" + c.line + "\n")) << after.left(200).toStdString();
        for (const QByteArray &value : {QByteArray("TipOfTheDay=0\n"), QByteArray("Height=433\n"),
                                       QByteArray("GradStart=12345\n"),
                                       QByteArray("Ratings=\"0 - None;5 - Caf\xC3\xA9;\"\n")})
            EXPECT_TRUE(after.contains(value)) << value.toStdString();
        // Everything else the program stores was written as well.
        EXPECT_TRUE(after.contains("\nWidth=")) << after.toStdString();
    }
}

// --help and --version answer on standard output and end at once: no
// window, no settings written, no instance channel.
TEST_F(StartupTest, HelpAndVersionAnswerAndEnd)
{
    const struct
    {
        const char *Option;
        const char *Says;
    } cases[] = {{"--help", "Usage: velmora"}, {"-h", "--version"}, {"--version", "Velmora " VELMORA_VERSION}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Option);
        QProcess program;
        program.setProcessEnvironment(Env);
        program.start(QStringLiteral(VELMORA_BINARY), {QString::fromLatin1(c.Option)});
        ASSERT_TRUE(program.waitForFinished(5000)) << "the program started instead";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(program.readAllStandardOutput().contains(c.Says));
        EXPECT_FALSE(QFileInfo::exists(UserFile()));
        EXPECT_TRUE(QDir(RuntimeFolder()).isEmpty());
    }
}

TEST_F(StartupTest, SecondInstanceHandsOverAndEnds)
{
    TestSupport::WriteFile(UserFile(), "[Settings]\nMultipleInstance=0\nTipOfTheDay=0\n");
    QProcess first;
    Start(first, {QStringLiteral("-m")});
    WaitForInstanceChannel();
    ASSERT_EQ(first.state(), QProcess::Running);

    QProcess second;
    Start(second);
    ASSERT_TRUE(second.waitForFinished(15000)) << "the second instance kept running";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EndSession(first);
}

TEST_F(StartupTest, SeveralInstancesRunWhenAllowed)
{
    TestSupport::WriteFile(UserFile(), "[Settings]\nMultipleInstance=1\nTipOfTheDay=0\n");
    QProcess first;
    Start(first, {QStringLiteral("-m")});
    QProcess second;
    Start(second, {QStringLiteral("-m")});
    QThread::msleep(1500);
    EXPECT_EQ(second.state(), QProcess::Running);
    EndSession(second);
    EndSession(first);
}

TEST_F(StartupTest, SessionEndWhileAStartUpDialogIsOpenEndsTheProgram)
{
    // The sample catalogs give the start catalog to open.
    QProcess tool;
    tool.setProcessEnvironment(Env);
    tool.start(QStringLiteral(VELMORA_SAMPLE_TOOL), QStringList());
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0);
    const QString catalog = Dir.filePath(QStringLiteral("data/Velmora Private/Velmora Favorites.vmc"));
    const QByteArray settings = TestSupport::ReadFile(UserFile());

    // The start-up passphrase prompt waits for a passphrase, or the message
    // that the start catalog opened read-only (another writer holds it)
    // waits for OK; SIGTERM arrives meanwhile.
    struct Case
    {
        const char *Name;
        QByteArray Settings;
        bool HoldCatalog;
    };
    const Case cases[] = {
        {"passphrase prompt", "TipOfTheDay=0\nPassTwo=1\nPassFour=5EB63BBBE01EEED093CB22BB8F5ACDC3\nHeight=445\n",
         false},
        {"read-only message", "TipOfTheDay=0\nHeight=445\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TestSupport::WriteFile(UserFile(), settings + c.Settings);
        QFile held(catalog);
        if (c.HoldCatalog) {
            ASSERT_TRUE(held.open(QIODevice::ReadWrite));
            ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
        }
        QProcess program;
        Start(program);
        EndSession(program);
        // The settings were saved on the way out.
        EXPECT_EQ(Stored(QStringLiteral("Height")).toInt(), 445);
        EXPECT_TRUE(Stored(QStringLiteral("Width")).isValid());
    }
}

TEST_F(StartupTest, SampleCatalogsToolWritesTheCatalogsAndOnlyTheStartCatalogSetting)
{
    const auto run = [this](const QStringList &arguments, QByteArray *output = nullptr) {
        QProcess tool;
        tool.setProcessEnvironment(Env);
        tool.start(QStringLiteral(VELMORA_SAMPLE_TOOL), arguments);
        EXPECT_TRUE(tool.waitForFinished(30000));
        if (output)
            *output = tool.readAllStandardOutput() + tool.readAllStandardError();
        return tool.exitCode();
    };
    QByteArray output;
    EXPECT_EQ(run({QStringLiteral("--help")}, &output), 0);
    EXPECT_TRUE(output.startsWith("Usage: velmora-sample-catalogs")) << output.constData();
    EXPECT_FALSE(QFileInfo::exists(UserFile())) << "--help wrote settings";

    TestSupport::WriteFile(UserFile(), "[Settings]\nHeight=445\n");
    ASSERT_EQ(run({}, &output), 0) << output.constData();
    const QString folder = Dir.filePath(QStringLiteral("data/Velmora Private/"));
    for (const char *name : {"Velmora Favorites.vmc", "Recipes.vmc"})
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1String(name))) << name;
    QSettings raw(UserFile(), QSettings::IniFormat);
    raw.beginGroup(QStringLiteral("Settings"));
    EXPECT_EQ(raw.childKeys(), (QStringList{"Height", "StartCatalog"}));
    EXPECT_EQ(raw.value(QStringLiteral("StartCatalog")).toString(), QStringLiteral("Velmora Favorites"));

    // A second run finds the catalogs and changes nothing.
    const QByteArray before = TestSupport::ReadFile(folder + QStringLiteral("Velmora Favorites.vmc"));
    EXPECT_EQ(run({}, &output), 1);
    EXPECT_TRUE(output.contains("exists already")) << output.constData();
    EXPECT_EQ(TestSupport::ReadFile(folder + QStringLiteral("Velmora Favorites.vmc")), before);
}

// The entries that start something on this machine point at what it has,
// as found when the tool runs: the user's editor, else a text file the
// desktop opens, and the user's home folder.
TEST_F(StartupTest, SampleCatalogsPointAtProgramsAndFoldersThatExist)
{
    const QString stubs = TestSupport::MakeStubPrograms(Dir.filePath(QStringLiteral("stubs")), {"my-editor"});
    const QString opener = TestSupport::MakeStubPrograms(Dir.filePath(QStringLiteral("opener")), {"xdg-open"});
    ASSERT_FALSE(stubs.isEmpty());
    ASSERT_FALSE(opener.isEmpty());
    const struct {
        const char *what;
        QString editor; // empty: EDITOR unset
        QString path;
        QHash<QString, QString> expected; // entry name -> address; "<file>": an existing file
    } cases[] = {
        {"the user's editor, with its options", QStringLiteral("my-editor -w"), stubs,
         {{"Text editor", stubs + QStringLiteral("/my-editor")}}},
        {"no editor: a text file the desktop opens", QString(), stubs + QLatin1Char(':') + opener,
         {{"Text file", QStringLiteral("<file>")}}},
        {"an editor that is not there, nothing to open files", QStringLiteral("no-such-editor"), stubs, {}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString home = Dir.filePath(QStringLiteral("home%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(home));
        QProcessEnvironment env = Env;
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("PATH"), c.path);
        env.insert(QStringLiteral("XDG_DATA_HOME"), Dir.filePath(QStringLiteral("data%1").arg(n)));
        env.insert(QStringLiteral("VELMORA_USER_CONFIG"), Dir.filePath(QStringLiteral("user%1/Velmora.conf").arg(n)));
        if (c.editor.isEmpty())
            env.remove(QStringLiteral("EDITOR"));
        else
            env.insert(QStringLiteral("EDITOR"), c.editor);
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(VELMORA_SAMPLE_TOOL), QStringList());
        ASSERT_TRUE(tool.waitForFinished(30000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();

        // The entries at the top of the first catalog, by name.
        TDefaultCatalogEnvironment environment;
        environment.Private = Dir.filePath(QStringLiteral("data%1/Velmora Private/").arg(n));
        environment.Shared = Dir.filePath(QStringLiteral("shared/"));
        SetCatalogEnvironment(&environment);
        QHash<QString, QString> entries;
        {
            TCatalog catalog(QStringLiteral("Velmora Favorites"), false);
            ASSERT_TRUE(catalog.OpenForReading());
            TGroup root;
            ASSERT_TRUE(catalog.ReadGroup(0, root));
            for (int32_t i = 0; i < root.Children.count(); ++i) {
                const int32_t type = catalog.GetRecType(root.Children.Get(i));
                TUrl url;
                if (type != 0 && type != 1 && type != 4 && catalog.ReadUrl(root.Children.Get(i), url))
                    entries.insert(QString::fromUtf8(url.Name), QString::fromUtf8(url.Url));
            }
        }
        SetCatalogEnvironment(nullptr);

        QHash<QString, QString> expected = c.expected;
        expected.insert(QStringLiteral("Home folder"), home + QLatin1Char('/'));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            ASSERT_TRUE(entries.contains(it.key())) << qPrintable(it.key());
            if (it.value() == QStringLiteral("<file>"))
                EXPECT_TRUE(QFileInfo(entries.value(it.key())).isFile()) << qPrintable(entries.value(it.key()));
            else
                EXPECT_EQ(entries.value(it.key()), it.value());
        }
        EXPECT_EQ(entries.size(), expected.size()) << qPrintable(QStringList(entries.keys()).join(QLatin1Char(',')));
    }
}

namespace {

// A window manager and a notification area on the display, for as long as
// the object lives.
class TDesktop
{
public:
    TDesktop()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        // A manager that ended leaves its announcement behind.
        const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
        XDeleteProperty(m_display, DefaultRootWindow(m_display), check);
        XSync(m_display, False);
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        m_tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom")});
        const Atom tray = XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False);
        const QDeadlineTimer deadline(kWindowEventBound);
        while (!Ready(check, tray) && !deadline.hasExpired())
            QThread::msleep(20);
        m_ready = Ready(check, tray) && WindowManagerMapsWindows();
    }
    ~TDesktop()
    {
        for (QProcess *process : {&m_tray, &m_wm}) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool IsReady() const { return m_ready; }

    // Types the text and Return into whatever has the keyboard.
    void Type(const QByteArray &text)
    {
        for (const char c : text + '\r') {
            const KeySym sym = c == '\r' ? XK_Return : c == ' ' ? XK_space : KeySym(c);
            const KeyCode code = XKeysymToKeycode(m_display, sym);
            XTestFakeKeyEvent(m_display, code, True, 0);
            XTestFakeKeyEvent(m_display, code, False, 0);
        }
        XSync(m_display, False);
    }

private:
    bool Ready(Atom check, Atom tray)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        bool manager = false;
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), check, 0, 1, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success) {
            manager = count == 1;
            if (data)
                XFree(data);
        }
        return manager && XGetSelectionOwner(m_display, tray) != None;
    }

    Display *m_display = nullptr;
    QProcess m_wm;
    QProcess m_tray;
    bool m_ready = false;
};

} // namespace

namespace {

// The titles of the top-level windows on the display, as the window
// manager reads them.
QStringList WindowTitles(Display *display)
{
    QStringList titles;
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return titles;
    for (unsigned int i = 0; i < count; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, children[i], name, 0, 1024, False, utf8, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            titles << QString::fromUtf8(reinterpret_cast<const char *>(data), int(items));
            XFree(data);
        }
    }
    if (children)
        XFree(children);
    return titles;
}

} // namespace

// Each window title names the product once: the toolkit adds nothing to
// titles that already hold it.
TEST_F(StartupTest, WindowTitlesNameTheProductOnce)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display";
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const struct
    {
        const char *Settings;
        const char *Title;
    } cases[] = {
        {"TipOfTheDay=1\n", "Velmora Tip of the Day"},
        // The start-up passphrase prompt; the passphrase is "hello world".
        {"TipOfTheDay=0\nPassTwo=1\nPassFour=5EB63BBBE01EEED093CB22BB8F5ACDC3\n", "Velmora Security"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        TestSupport::WriteFile(UserFile(), QByteArray("[Settings]\n") + c.Settings);
        QProcess program;
        Start(program);
        QStringList titles;
        for (int i = 0; i < 100 && !titles.contains(QLatin1String(c.Title)); ++i) {
            QThread::msleep(100);
            titles = WindowTitles(display);
        }
        EXPECT_TRUE(titles.contains(QLatin1String(c.Title))) << titles.join(QLatin1String(" | ")).toStdString();
        for (const QString &title : titles)
            EXPECT_LE(title.count(QLatin1String("Velmora")), 1) << title.toStdString();
        EndSession(program);
    }
    XCloseDisplay(display);
}

// With the start-up passphrase on, the first instance starts hidden in the
// notification area; a second start shows it (which asks for the
// passphrase) and ends at once instead of prompting too. The first then
// takes its passphrase and runs on.
TEST_F(StartupTest, SecondStartHandsOverWhileTheFirstAsksForThePassphrase)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display";
    for (const char *program : {"openbox", "trayer"})
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    TDesktop desktop;
    ASSERT_TRUE(desktop.IsReady()) << "no window manager or notification area came up";
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The passphrase is "hello world".
    TestSupport::WriteFile(UserFile(), "[Settings]\nMultipleInstance=0\nTipOfTheDay=0\nPassTwo=1\n"
                                       "PassFour=5EB63BBBE01EEED093CB22BB8F5ACDC3\nHeight=445\n");
    QProcess first;
    Start(first, {QStringLiteral("-m")});
    WaitForInstanceChannel();
    ASSERT_EQ(first.state(), QProcess::Running);

    QProcess second;
    Start(second);
    const bool ended = second.waitForFinished(10000);
    if (!ended) {
        // As a user would: cancel the second one's own prompt.
        second.kill();
        second.waitForFinished(5000);
    }
    EXPECT_TRUE(ended) << "the second instance did not hand over";
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_EQ(first.state(), QProcess::Running);

    // The first one's prompt has the keyboard.
    QThread::msleep(1000);
    desktop.Type("hello world");
    EndSession(first);
    EXPECT_EQ(Stored(QStringLiteral("Height")).toInt(), 445);
}

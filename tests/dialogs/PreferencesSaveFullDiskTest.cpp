// Apply on a full disk: the browser list, the settings and the autostart
// entry are each either what they were or what Apply writes, never cut or
// emptied, and one error box names every file that was not saved. The disk
// is a small file system of its own filled to several levels (root), and a
// file size limit at several sizes.
#include "PreferencesFixture.h"
#include "platform/Autostart.h"

#include <QCheckBox>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <functional>

namespace {

constexpr qint64 kPage = 4096;

// A small tmpfs mounted at a folder, seen by the calling thread only: the
// thread gets a mount namespace of its own first (root only).
class TSmallDisk
{
public:
    TSmallDisk(const QString &folder, int pages) : m_folder(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + QByteArray::number(pages * kPage);
        m_mounted = geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~TSmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }

    // Leaves exactly `pages` pages free (a filler file takes the rest).
    bool LeaveFree(int pages) const
    {
        const QString filler = QFile::decodeName(m_folder) + QStringLiteral("/filler");
        QFile::remove(filler);
        struct statvfs room {};
        if (::statvfs(m_folder.constData(), &room) != 0)
            return false;
        const qint64 take = qint64(room.f_bavail) * qint64(room.f_bsize) - pages * kPage;
        if (take <= 0)
            return take == 0;
        QFile file(filler);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(take, 'x')) == take && file.flush();
    }
    void Empty() const { QFile::remove(QFile::decodeName(m_folder) + QStringLiteral("/filler")); }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

} // namespace

class PreferencesSaveFullDiskTest : public PreferencesDialogTest
{
protected:
    // The three files on the disk folder, as they are before each Apply.
    void PutOldFiles()
    {
        QFile::remove(SettingsFile());
        QFile::remove(BrowserFile());
        QFile::remove(AutostartFile());
        TestSupport::WriteFile(SettingsFile(), m_oldSettings);
        TestSupport::WriteFile(BrowserFile(), m_oldBrowsers);
        ASSERT_TRUE(Autostart::Write(QStringLiteral("/opt/velmora/velmora"), false));
        m_oldAutostart = TestSupport::ReadFile(AutostartFile());
    }

    QString Disk() const { return Path(QStringLiteral("disk")); }
    QString SettingsFile() const { return Disk() + QStringLiteral("/Velmora.conf"); }
    QString BrowserFile() const { return Disk() + QStringLiteral("/Velmora.ini"); }
    QString AutostartFile() const { return Disk() + QStringLiteral("/autostart/Velmora.desktop"); }

    // One Apply that changes all three files; `squeeze` makes the disk full
    // just before it and gives it room again after. Returns the error box's
    // text (empty when none was shown).
    QString ApplyWith(const std::function<void()> &squeeze, const std::function<void()> &release)
    {
        PutOldFiles();
        Prefs = TPreferences();
        LoadConfig();
        BrowserList().LoadFromIni();
        EXPECT_TRUE(Prefs.RunAtStartup);
        Dialog.reset();
        TfrmPreferences &d = Open();
        d.General->cbStayOnTop->setChecked(!Prefs.StayOnTop);
        d.Startup->cbStartMinimized->setCheckState(Qt::Checked);
        MessageBoxTestHook::Reset();
        MessageBoxTestHook::SetEnabled(true);
        squeeze();
        d.btnApplyClick();
        release();
        QString shown;
        for (const auto &box : MessageBoxTestHook::ShownBoxes())
            if (box.Kind == mkError)
                shown += box.Text;
        return shown;
    }

    // Each file holds its old or its new bytes; those that kept the old
    // ones (where Apply had something new for them) are named in the box,
    // and a box appears only then. Returns how many files kept the old.
    int ExpectOldOrNewAndTold(const QString &box)
    {
        const struct
        {
            QString File;
            QByteArray Old, New;
        } files[] = {{SettingsFile(), m_oldSettings, m_newSettings},
                     {BrowserFile(), m_oldBrowsers, m_newBrowsers},
                     {AutostartFile(), m_oldAutostart, m_newAutostart}};
        int kept = 0;
        for (const auto &f : files) {
            const QByteArray now = TestSupport::ReadFile(f.File);
            EXPECT_NE(f.Old, f.New) << qPrintable(f.File);
            EXPECT_TRUE(now == f.Old || now == f.New) << qPrintable(f.File) << " holds " << now.size() << " bytes";
            if (now == f.Old) {
                ++kept;
                EXPECT_TRUE(box.contains(f.File)) << qPrintable(f.File) << " is not named in: " << qPrintable(box);
            }
        }
        EXPECT_EQ(box.isEmpty(), kept == 0) << qPrintable(box);
        if (kept > 0) {
            EXPECT_TRUE(box.startsWith(QStringLiteral("These changes were not saved"))) << qPrintable(box);
        }
        return kept;
    }

    void SetUp() override
    {
        PreferencesDialogTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(Disk()));
        // Settings of more than one page, hand-written notes included; a
        // browser list with LF line ends (Apply writes CR LF).
        m_oldSettings = "; my settings\n[Settings]\nTipOfTheDay=0\nRatings=\"";
        for (int i = 0; i < 120; ++i)
            m_oldSettings += QByteArray::number(i) + " - a rating with a long name to fill the file;";
        m_oldSettings += "\"\n";
        m_oldBrowsers = "[Browsers]\nID0=0\nName0=<Default>\nPath0=<Default>\nDDE0=<Default>\nUseDDE0=1\n"
                        "ID1=7\nName1=Mine\nPath1=mine\nDDE1=\nUseDDE1=0\n";
    }

    // Where Apply writes with room enough: the new bytes of each file.
    void LearnNewFiles()
    {
        const QString box = ApplyWith([] {}, [] {});
        EXPECT_TRUE(box.isEmpty()) << qPrintable(box);
        m_newSettings = TestSupport::ReadFile(SettingsFile());
        m_newBrowsers = TestSupport::ReadFile(BrowserFile());
        m_newAutostart = TestSupport::ReadFile(AutostartFile());
        ASSERT_GT(m_newSettings.size(), kPage); // two pages
    }

    QByteArray m_oldSettings, m_oldBrowsers, m_oldAutostart;
    QByteArray m_newSettings, m_newBrowsers, m_newAutostart;
    TestSupport::ScopedEnv m_user {"VELMORA_USER_CONFIG", QFile::encodeName(Path(QStringLiteral("disk/Velmora.conf")))};
    TestSupport::ScopedEnv m_autostart {"VELMORA_AUTOSTART_DIR", QFile::encodeName(Path(QStringLiteral("disk/autostart")))};
};

// A small file system of its own, filled so that from no page to more
// than Apply needs is free: the browser list (one page), then the settings
// (their lock file and two pages), then the autostart entry (one page) each
// get written or not, in every combination the room allows.
TEST_F(PreferencesSaveFullDiskTest, FullFileSystemAtEveryFillLevel)
{
    TSmallDisk disk(Disk(), 32);
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    BrowserList().SetFolder(Disk());
    LearnNewFiles();
    int keptAtFirst = -1;
    int keptAtLast = -1;
    for (int free = 0; free <= 6; ++free) {
        SCOPED_TRACE(free);
        const QString box = ApplyWith([&] { ASSERT_TRUE(disk.LeaveFree(free)); }, [&] { disk.Empty(); });
        const int kept = ExpectOldOrNewAndTold(box);
        if (keptAtFirst < 0)
            keptAtFirst = kept;
        keptAtLast = kept;
    }
    EXPECT_EQ(keptAtFirst, 3); // nothing fits
    EXPECT_EQ(keptAtLast, 0);  // everything fits
}

// A file size limit stands for the room left on a disk that the process
// shares: each size from none to more than the largest file.
TEST_F(PreferencesSaveFullDiskTest, FileSizeLimitAtSeveralSizes)
{
    BrowserList().SetFolder(Disk());
    LearnNewFiles();
    const qsizetype sizes[] = {0,
                               m_newAutostart.size() - 1,
                               m_newAutostart.size(),
                               m_newBrowsers.size(),
                               m_oldSettings.size(),
                               m_newSettings.size() - 1,
                               m_newSettings.size(),
                               1 << 20};
    for (const qsizetype size : sizes) {
        SCOPED_TRACE(size);
        std::unique_ptr<TFileSizeLimit> limit;
        const QString box = ApplyWith([&] { limit = std::make_unique<TFileSizeLimit>(static_cast<rlim_t>(size)); },
                                      [&] { limit.reset(); });
        const int kept = ExpectOldOrNewAndTold(box);
        EXPECT_EQ(kept == 0, size >= m_newSettings.size());
    }
}

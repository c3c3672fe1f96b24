#include "ImportTestSupport.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TImportResult Import(const QByteArray &bytes, TRecordingTarget &target)
{
    TOperaImporter importer(target);
    return ImportBytes(importer, bytes);
}

} // namespace

TEST(OperaImportTest, Opera6SampleGivesTheFileTree)
{
    TRecordingTarget target;
    const TImportResult result = TOperaImporter(target).ImportFile(SamplePath("opera/opera6.adr"));
    ASSERT_FALSE(result.Failed);
    EXPECT_EQ(result.Count, target.Links());
    // The last block runs to the end of the file, which ends it.
    EXPECT_EQ(target.Outline(), QStringLiteral("[Trash]\n"
                                               "[Opera]\n"
                                               "  Download Opera <http://www.opera.com/download/>\n"
                                               "  Opera Community <http://my.opera.com/>\n"
                                               "  Opera Web Mail <http://www.operamail.com/>\n"
                                               "  Support Desk <http://www.opera.com/support/>\n"
                                               "Download.com <http://www.download.com/>\n"
                                               "Amazon.com <http://www.amazon.com/exec/obidos/redirect-home/opera-20>\n"
                                               "Dealtime.com <http://www.dealtime.com/BannerIn/1,2844,,00.html?"
                                               "linkin_id=3005960&path=/main&link=http://www.dealtime.com/>\n"
                                               "eBay <http://www.ebay.com/>\n"
                                               "Fake eBay <http://fake.ebay.com/>"));
}

TEST(OperaImportTest, EverySampleImports)
{
    const struct
    {
        const char *File;
        int Count;
    } cases[] = {
        // each file's last block runs to its end, which ends it
        {"opera6.adr", 9},
        {"opera-1150.adr", 19},
        {"opera-1150-unix.adr", 19},
        {"rt75463.adr", 1},
    };
    for (const auto &c : cases) {
        TRecordingTarget target;
        const TImportResult result = TOperaImporter(target).ImportFile(SamplePath(QStringLiteral("opera/") + c.File));
        EXPECT_FALSE(result.Failed) << c.File;
        EXPECT_EQ(result.Count, c.Count) << c.File;
        EXPECT_EQ(target.Links(), result.Count) << c.File;
    }
}

TEST(OperaImportTest, BlocksAsTheFormatGivesThem)
{
    const QByteArray url300 = "http://x/" + QByteArray(291, 'p');
    const struct
    {
        QByteArray Input;
        QString Outline;
        int Count;
    } cases[] = {
        // no NAME: named by the URL; no URL: empty
        {"#URL\n URL=http://a/\n#URL\n NAME=B\n-\n", "http://a/ <http://a/>\nB <>", 2},
        // keys without values
        {"#URL\nNAME=\nURL=\n#FOLDER\nNAME=\n\n-\n", " <>\n[]", 1},
        // a blank after '=' stays in a folder's name, not in a link's
        {"#FOLDER\n\tNAME= Work\n\n#URL\n\tNAME= Site\n\tURL= http://s/\n-\n", "[ Work]\n  Site <http://s/>", 1},
        // values are cut to 255 bytes
        {"#URL\nURL=" + url300 + "\n#\n", QString::fromLatin1(url300.left(255) + " <" + url300.left(255) + ">"), 1},
        // the end of the file ends the last block, blank lines after it or not
        {"#URL\nNAME=A\nURL=http://a/\n#URL\nNAME=B\nURL=http://b/", "A <http://a/>\nB <http://b/>", 2},
        {"#URL\nNAME=A\nURL=http://a/\n\n\n", "A <http://a/>", 1},
        {"#FOLDER\nNAME=F\n\n#URL\nNAME=a\nURL=http://a/\n", "[F]\n  a <http://a/>", 1},
        {"#URL\n", " <>", 1},
        // other keys and blocks are passed over; links outside folders go to the root
        {"Opera Hotlist version 2.0\n#NOTE\nNAME=n\n#URL\nDESCRIPTION=d\nNAME=R\nURL=http://r/\n-\n", "R <http://r/>", 1},
        // nested folders, closed by their "-" lines
        {"#FOLDER\nNAME=A\n\n#FOLDER\nNAME=B\n\n#URL\nNAME=b\nURL=http://b/\n-\n#URL\nNAME=a\nURL=http://a/\n-\n-\n"
         "#URL\nNAME=r\nURL=http://r/\n-\n",
         "[A]\n  [B]\n    b <http://b/>\n  a <http://a/>\nr <http://r/>", 3},
        // folders without links count 0
        {"#FOLDER\nNAME=Empty\n\n-\n", "[Empty]", 0},
        // the file ends inside a folder header, and inside a folder body
        {"#URL\nNAME=a\nURL=http://a/\n-\n#FOLDER\nNAME=cut", "a <http://a/>", 1},
        {"#FOLDER\nNAME=F\n\n#URL\nNAME=a\nURL=http://a/\n#\nstray", "[F]\n  a <http://a/>", 1},
        // CR-only line ends
        {"#FOLDER\rNAME=F\r\r#URL\rNAME=a\rURL=http://a/\r-\r", "[F]\n  a <http://a/>", 1},
    };
    for (const auto &c : cases) {
        TRecordingTarget target;
        const TImportResult result = Import(c.Input, target);
        EXPECT_FALSE(result.Failed) << c.Input.toStdString();
        EXPECT_EQ(target.Outline(), c.Outline) << c.Input.toStdString();
        EXPECT_EQ(result.Count, c.Count) << c.Input.toStdString();
    }
}

// Only addresses with a URL scheme (or "www." and "ftp." ones) are taken: a
// command line or a path would start a program when the entry is opened.
// Such an entry keeps its name (its text where it has none) and no address.
TEST(OperaImportTest, OnlyAddressesAreTaken)
{
    const struct
    {
        QByteArray Url;
        bool Kept;
    } cases[] = {
        {"https://www.exeter.gov.uk/news", true},
        {"https://dl.example.com/setup.exe?lang=en&ref=home", true},
        {"HTTP://X.example/", true},
        {"ftp://files.example/a b.zip", true},
        {"mailto:someone@example.org", true},
        {"file:///home/someone/notes.txt", true},
        {"javascript:alert(1)", true},
        {"opera:config", true},
        {"svn+ssh://host/repo", true},
        {"www.example.org/setup.exe -x", true},
        {"ftp.example.org", true},
        {"sh -c \"id > /tmp/owned\"", false},
        {"/bin/bash -c \"id > /tmp/owned\"", false},
        {"\"/bin/sh\" -c id", false},
        {"/usr/bin/xterm", false},
        {"C:\\Program Files\\Tool\\tool.exe /x", false},
        {"c:/tool.exe", false},
        {"notes.txt", false},
        {"-oops", false},
        {"1http://x/", false},
        {"://x/", false},
        {"ht tp://x/", false},
        {"http//x/", false},
    };
    for (const auto &c : cases) {
        TRecordingTarget target;
        const TImportResult result = Import("#URL\nNAME=N\nURL=" + c.Url + "\n#URL\nURL=" + c.Url + "\n-\n", target);
        EXPECT_EQ(result.Count, 2) << c.Url.toStdString();
        const QString url = c.Kept ? QString::fromUtf8(c.Url) : QString();
        EXPECT_EQ(target.Outline(), QStringLiteral("N <%1>\n%2 <%1>").arg(url, QString::fromUtf8(c.Url)))
            << c.Url.toStdString();
    }
}

TEST(OperaImportTest, Utf8ValueIsNotCutInsideACharacter)
{
    // 254 ASCII bytes, then a two-byte character across the 255-byte limit.
    const QByteArray name = QByteArray(254, 'n') + "\xc3\xa9" + "tail";
    TRecordingTarget target;
    Import("#URL\nNAME=" + name + "\nURL=http://u/\n-\n", target);
    ASSERT_EQ(target.Nodes.size(), 1u);
    EXPECT_EQ(target.Nodes[0].Name, QByteArray(254, 'n'));
}

TEST(OperaImportTest, RefusedEntryFailsTheImport)
{
    TRecordingTarget target;
    target.FailAfter = 1;
    const TImportResult result =
        Import("#FOLDER\nNAME=F\n\n#URL\nNAME=a\nURL=http://a/\n-\n-\n", target);
    EXPECT_TRUE(result.Failed);
    EXPECT_EQ(target.Outline(), QStringLiteral("[F]"));
}

TEST(OperaImportTest, LocatorSearchesOperaDataThenSuggestsTheProgramFolder)
{
    QTemporaryDir home;
    TestSupport::ScopedEnv env("HOME", QFile::encodeName(home.path()));
    TestSupport::WriteFile(home.path() + "/.opera/profile/opera5.adr", "x");
    EXPECT_EQ(GetOperaBookmarkFile(), home.path() + "/.opera/profile/opera5.adr");
    TestSupport::WriteFile(home.path() + "/.opera/opera6.adr", "x");
    EXPECT_EQ(GetOperaBookmarkFile(), home.path() + "/.opera/opera6.adr");
    QDir(home.path() + "/.opera").removeRecursively();
    const QString suggested = GetOperaBookmarkFile();
    EXPECT_TRUE(suggested == QStringLiteral("/opt") || suggested.startsWith(QStringLiteral("/opt/")))
        << suggested.toStdString();
}

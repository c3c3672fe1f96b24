// The one check of catalog names typed by users.
#include "CatalogStoreSupport.h"

namespace {

using CatalogNameTest = CatalogStoreTest;

// Each constant is the exact text CheckCatalogName returns for one broken rule. An empty result
// means the name is accepted.
const QString kEmpty = QStringLiteral("Please enter a name for the catalog.");
const QString kPeriod = QStringLiteral("A catalog name cannot begin with a period. Please enter a different name.");
const QString kChars = QStringLiteral("A catalog name cannot contain control characters or any of these "
                                      "characters: / \\ : * ? \" < > |. Please enter a different name.");
const QString kLong = QStringLiteral("The catalog name is too long. Please enter a shorter name.");

// The name in the message is the trimmed one, so " WORK " reports "WORK".
QString Exists(const QString &name)
{
    return QStringLiteral("Catalog ") + name + QStringLiteral(" already exists. Please enter a different name.");
}

TEST_F(CatalogNameTest, NamesAreCheckedAgainstTheRulesTheListAndBothFolders)
{
    // Existing names come from the known list and from index or keyword files in either folder,
    // whatever the case of the extension. A .txt file does not count.
    ASSERT_TRUE(WriteWholeFile(Env.Shared + "Team.vmx", "x"));
    ASSERT_TRUE(WriteWholeFile(Env.Private + "Loose.VMK", "x"));
    ASSERT_TRUE(WriteWholeFile(Env.Private + "Notes.txt", "x"));
    const QStringList known{QStringLiteral("Work"), QStringLiteral("Straße")};

    // One input name, the error it must give (empty when accepted), and the trimmed text it must
    // leave behind.
    struct TCase
    {
        QString name;
        QString error;
        QString trimmed;
    };
    const QList<TCase> cases = {
        {"Private", "", "Private"},
        {"  Spaced out  ", "", "Spaced out"},
        {"Notes", "", "Notes"}, // other files of that name do not count
        {"Work.old", "", "Work.old"},
        {QString::fromUtf8("Ünïcödé"), "", QString::fromUtf8("Ünïcödé")},
        {"", kEmpty, ""},
        {"   ", kEmpty, ""},
        {".hidden", kPeriod, ".hidden"},
        {" ..", kPeriod, ".."},
        {"a/b", kChars, "a/b"},
        {"a\\b", kChars, "a\\b"},
        {"C:", kChars, "C:"},
        {"a*", kChars, "a*"},
        {"why?", kChars, "why?"},
        {"\"quoted\"", kChars, "\"quoted\""},
        {"<tag>", kChars, "<tag>"},
        {"a|b", kChars, "a|b"},
        {"tab\there", kChars, "tab\there"},
        {"line\nbreak", kChars, "line\nbreak"},
        {QStringLiteral("del") + QChar(0x7F), kChars, QStringLiteral("del") + QChar(0x7F)},
        {QString(201, QLatin1Char('x')), kLong, QString(201, QLatin1Char('x'))},
        {"work", Exists("work"), "work"},
        {" WORK ", Exists("WORK"), "WORK"},
        {QString::fromUtf8("STRAßE"), Exists(QString::fromUtf8("STRAßE")), QString::fromUtf8("STRAßE")},
        {"team", Exists("team"), "team"},   // only an index file, in the shared folder
        {"loose", Exists("loose"), "loose"}, // a keyword file in capitals
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.name.toStdString());
        // Starting from "unset" shows the trimmed name is written on every path, errors included.
        QString trimmed = QStringLiteral("unset");
        EXPECT_EQ(CheckCatalogName(test.name, known, &trimmed), test.error);
        EXPECT_EQ(trimmed, test.trimmed);
    }
    // 200 characters pass where 201 fail, which puts the limit at 200. This call also uses the
    // overload without a trimmed output.
    EXPECT_EQ(CheckCatalogName(QString(200, QLatin1Char('x')), known), QString());
}

} // namespace

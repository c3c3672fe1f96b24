// Progress and cancel of the importers: each tells how far it has read as
// it goes, and a cancel stops it at once with nothing counted.
#include "ImportTestSupport.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using TestSupport::WriteFile;

namespace {

struct TImporterCase
{
    const char *Name;
    // Runs the import into the target; the file's size, or 0 for a folder.
    std::function<TImportResult(TRecordingTarget &, qint64 &size)> Run;
};

class ImportProgressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 6; ++i) {
            const QString folder = Dir.path() + QStringLiteral("/Tree/Folder %1").arg(i);
            WriteFile(folder + "/Link.url", "[InternetShortcut]\nURL=http://tree.example/\n");
            WriteFile(folder + "/notes.txt", "text");
        }
    }
    std::vector<TImporterCase> Cases()
    {
        const auto file = [](const QString &path, qint64 &size) {
            size = QFileInfo(path).size();
            return path;
        };
        return {
            {"Netscape",
             [=](TRecordingTarget &t, qint64 &size) {
                 return TNetscapeImporter(t, {}).ImportFile(file(SamplePath("netscape/firefox_nested.htm"), size));
             }},
            {"Opera",
             [=](TRecordingTarget &t, qint64 &size) {
                 return TOperaImporter(t).ImportFile(file(SamplePath("opera/opera-1150.adr"), size));
             }},
            {"folder tree",
             [this](TRecordingTarget &t, qint64 &size) {
                 size = 0;
                 return TFolderImporter(t, {}).Import(Dir.path() + "/Tree");
             }},
        };
    }
    QTemporaryDir Dir;
};

} // namespace

// The whole run: the position only grows and ends at the file's end (a file
// import) or counts the entries one by one (a folder tree, of no known
// size).
TEST_F(ImportProgressTest, EveryImporterTellsHowFarItHasRead)
{
    for (const TImporterCase &c : Cases()) {
        SCOPED_TRACE(c.Name);
        TRecordingTarget target;
        qint64 size = -1;
        const TImportResult result = c.Run(target, size);
        ASSERT_FALSE(result.Failed);
        EXPECT_FALSE(result.Cancelled);
        EXPECT_GT(result.Count, 10);
        ASSERT_GE(target.Steps.size(), size_t(result.Count));
        for (size_t i = 0; i < target.Steps.size(); ++i) {
            EXPECT_EQ(target.Steps[i].second, size);
            if (size == 0) {
                EXPECT_EQ(target.Steps[i].first, qint64(i + 1));
            } else if (i > 0) {
                EXPECT_GE(target.Steps[i].first, target.Steps[i - 1].first);
            }
        }
        if (size > 0) {
            EXPECT_EQ(target.Steps.back().first, size);
        }
    }
}

// A cancel at the first, a middle and the last call: the importer stops
// there (nothing is added after it), and the result is cancelled, not
// failed, with no bookmarks counted.
TEST_F(ImportProgressTest, ACancelStopsTheImporterAtOnce)
{
    for (const TImporterCase &c : Cases()) {
        qint64 size = 0;
        TRecordingTarget whole;
        c.Run(whole, size);
        const int calls = int(whole.Steps.size());
        for (const int cancelAt : {1, calls / 2, calls}) {
            SCOPED_TRACE(std::string(c.Name) + ", cancelled at call " + std::to_string(cancelAt));
            TRecordingTarget target;
            target.CancelAt = cancelAt;
            const TImportResult result = c.Run(target, size);
            EXPECT_TRUE(result.Cancelled);
            EXPECT_FALSE(result.Failed);
            EXPECT_EQ(result.Count, 0);
            EXPECT_EQ(int(target.Steps.size()), cancelAt);
            EXPECT_EQ(int(target.Nodes.size()), target.NodesAtCancel);
            if (cancelAt == 1) {
                EXPECT_TRUE(target.Nodes.empty());
            }
        }
    }
}

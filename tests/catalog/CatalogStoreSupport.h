// Shared pieces of the record-file and open tests: a scripted catalog
// environment, a fixture with its own catalog folders, raw file helpers, a
// stand-in for a full disk and the independent check of a catalog's files.
#pragma once

#include "Catalog.h"
#include "CatalogFileCheck.h"
#include "CatalogEnvironment.h"
#include "Index.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include "SafeWrite.h"
#include "TestSupport.h"

#include <optional>
#include <utility>
#include <vector>

// A plan of the write-fault seam for one scope: write `target` fails, or
// with `crash` every write from it on is dropped (the program died there).
// Turned off however the scope ends.
struct TFaultPlan
{
    TFaultPlan(int target, bool crash) { SetWriteFaultPlan(target, crash); }
    ~TFaultPlan() { SetWriteFaultPlan(0); }
    TFaultPlan(const TFaultPlan &) = delete;
    TFaultPlan &operator=(const TFaultPlan &) = delete;
};

// Answers the passphrase dialog from a script and keeps every message.
class TStoreTestEnvironment : public TDefaultCatalogEnvironment
{
public:
    std::optional<QByteArray> AskCatalogPassphrase(const QString &prompt, const QByteArray &wrappedKey,
                                                   const QByteArray &keyCheck) override
    {
        Prompts.append(prompt);
        LastWrappedKey = wrappedKey;
        LastKeyCheck = keyCheck;
        if (Answers.isEmpty())
            return std::nullopt;
        return Answers.takeFirst();
    }
    void ShowError(const QString &text) override { Errors.append(text); }
    void ShowInformation(const QString &text) override { Infos.append(text); }

    QList<std::optional<QByteArray>> Answers;
    QStringList Prompts;
    QStringList Errors;
    QStringList Infos;
    QByteArray LastWrappedKey;
    QByteArray LastKeyCheck;
};

inline int32_t LE32At(const QByteArray &bytes, qsizetype pos)
{
    return qFromLittleEndian<int32_t>(bytes.constData() + pos);
}

inline void SetLE32At(QByteArray &bytes, qsizetype pos, int32_t value)
{
    qToLittleEndian<int32_t>(value, bytes.data() + pos);
}

inline QByteArray LE32(int32_t value)
{
    QByteArray bytes(4, '\0');
    SetLE32At(bytes, 0, value);
    return bytes;
}

inline QByteArray ReadWholeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Everything the tree shows, entry by entry, depth first: ids, names,
// addresses, descriptions and keyword texts.
inline QByteArray Outline(TCatalog &catalog)
{
    QByteArray text;
    std::vector<std::pair<int32_t, int>> pending{{0, 0}};
    while (!pending.empty()) {
        const auto [id, depth] = pending.back();
        pending.pop_back();
        TUrl url;
        TGroup group;
        const int32_t type = catalog.GetRecType(id);
        const bool folder = type == 1 || type == 4;
        TBaseRec &rec = folder ? static_cast<TBaseRec &>(group) : url;
        const QByteArray indent = QByteArray(depth, ' ') + QByteArray::number(id) + ' ';
        if (!(folder ? catalog.ReadGroup(id, group) : catalog.ReadUrl(id, url))) {
            text += indent + "<unreadable>\n";
            continue;
        }
        QByteArray keywords;
        catalog.GetKeywordText(rec.KeywordIds, keywords);
        text += indent + rec.Name + " | " + url.Url + " | " + rec.Description + " | " + keywords + "\n";
        for (int32_t i = group.Children.count() - 1; folder && i >= 0; --i)
            pending.push_back({group.Children.Get(i), depth + 1});
    }
    return text;
}

class CatalogStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Env.Private = Dir.path() + QStringLiteral("/private/");
        Env.Shared = Dir.path() + QStringLiteral("/shared/");
        ASSERT_TRUE(QDir().mkpath(Env.Private));
        ASSERT_TRUE(QDir().mkpath(Env.Shared));
        SetCatalogEnvironment(&Env);
    }
    void TearDown() override { SetCatalogEnvironment(nullptr); }

    QString Vmc(const QString &name) const { return Env.Private + name + QStringLiteral(".vmc"); }
    QString Vmx(const QString &name) const { return Env.Private + name + QStringLiteral(".vmx"); }
    QString Vmk(const QString &name) const { return Env.Private + name + QStringLiteral(".vmk"); }

    // The three files of a catalog (record file, index, keywords), to prove
    // what an operation wrote, and to put them back.
    QList<QByteArray> Files(const QString &name) const
    {
        return {ReadWholeFile(Vmc(name)), ReadWholeFile(Vmx(name)), ReadWholeFile(Vmk(name))};
    }
    void PutFiles(const QString &name, const QList<QByteArray> &files)
    {
        ASSERT_TRUE(WriteWholeFile(Vmc(name), files[0]));
        ASSERT_TRUE(WriteWholeFile(Vmx(name), files[1]));
        ASSERT_TRUE(WriteWholeFile(Vmk(name), files[2]));
    }
    static QByteArray NameOf(TCatalog &catalog, int32_t id)
    {
        TBaseRec rec;
        return catalog.ReadBaseRec(id, rec) ? rec.Name : QByteArray("<unreadable>");
    }

    // The catalog's files as they are on disk, read by their layout alone
    // (CatalogFileCheck.h); a problem fails the test.
    CatalogFileCheck::TReport ExpectSoundFiles(const QString &name, const char *what,
                                               const QByteArray &passphrase = QByteArray())
    {
        SCOPED_TRACE(what);
        CatalogFileCheck::TReport report =
            CatalogFileCheck::Check(ReadWholeFile(Vmc(name)), ReadWholeFile(Vmx(name)), passphrase);
        EXPECT_TRUE(report.Sound()) << name.toStdString() << ":\n" << report.Text().toStdString();
        return report;
    }

    // Creates (when missing) and opens a catalog in the private folder.
    std::unique_ptr<TCatalog> Make(const QString &name, const QByteArray &passphrase = QByteArray())
    {
        auto catalog = std::make_unique<TCatalog>(name, false, passphrase);
        EXPECT_TRUE(catalog->Open()) << Env.Infos.join('\n').toStdString();
        return catalog;
    }

    // Adds an entry to a folder through the record calls alone.
    static int32_t AddFolder(TCatalog &catalog, const QByteArray &name, int32_t parent = 0)
    {
        TGroup group;
        group.Name = name;
        const int32_t id = catalog.WriteGroup(-1, group);
        LinkChild(catalog, parent, id);
        return id;
    }
    static int32_t AddBookmark(TCatalog &catalog, const QByteArray &name, const QByteArray &url,
                               int32_t parent = 0)
    {
        TUrl bookmark;
        bookmark.Name = name;
        bookmark.Url = url;
        bookmark.Description = "about " + name;
        bookmark.UserName = "user";
        bookmark.Password = "secret-" + name;
        const int32_t id = catalog.WriteUrl(-1, bookmark);
        LinkChild(catalog, parent, id);
        return id;
    }
    static void LinkChild(TCatalog &catalog, int32_t parent, int32_t id)
    {
        EXPECT_GE(id, 0);
        TGroup folder;
        EXPECT_TRUE(catalog.ReadGroup(parent, folder));
        folder.Children.Add(id);
        EXPECT_EQ(catalog.WriteGroup(parent, folder), parent);
        EXPECT_TRUE(catalog.SaveIndex());
    }
    // Deletes a record the way the tree does: offset 0, index saved, block freed.
    static void DeleteRecord(TCatalog &catalog, int32_t id)
    {
        const int32_t offset = catalog.Index->GetOffset(id);
        catalog.Index->Delete(id);
        EXPECT_TRUE(catalog.SaveIndex());
        EXPECT_TRUE(catalog.FreeBlock(offset));
    }

    QTemporaryDir Dir;
    TStoreTestEnvironment Env;
};

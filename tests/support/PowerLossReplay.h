// Replays a record of file operations (the recorder in the kill library,
// tests/startup/kill_at_file_op) as a power loss leaves it after each prefix
// of the record, on a strict POSIX model:
// - a file's bytes count as of the last fsync/fdatasync of its inode in the
//   prefix; what was written after it is lost (the torn variant keeps it,
//   but the last such write only up to the end of its first 512-byte
//   sector);
// - a name made, replaced or removed in a folder (create, rename, link,
//   unlink, mkdir, rmdir, symlink) counts once that folder was fsynced after
//   it, a rename once both its folders were (a swap, RENAME_EXCHANGE, puts
//   each of the two files at the other's name); a new folder exists only once
//   its own name counts in its parent.
// Each distinct state is written into the folders given for the recorded
// roots (emptied first) and handed to a check.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

struct TPowerLossState
{
    int Prefix = 0;         // recorded operations that had happened
    bool Torn = false;      // unsynced bytes kept, the last write torn
    bool AfterDone = false; // the operation had already said it was done
    std::string Describe() const
    {
        return "power loss after " + std::to_string(Prefix) + " operations" + (Torn ? ", last write torn" : "") +
               (AfterDone ? ", after done" : "");
    }
};

class TPowerLossReplay
{
public:
    explicit TPowerLossReplay(const QString &logPath)
    {
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly)) {
            Error = QStringLiteral("no record at ") + logPath;
            return;
        }
        Parse(file.readAll());
    }

    QString Error; // empty when the record was read
    int Operations() const { return int(Ops.size()); }
    int Syncs() const
    {
        int syncs = 0;
        for (const TOp &op : Ops)
            syncs += op.Kind == "sync";
        return syncs;
    }
    int FolderSyncs() const
    {
        int syncs = 0;
        for (const TOp &op : Ops)
            syncs += op.Kind == "sync" && IsFolder(op.Node);
        return syncs;
    }
    QList<QString> Roots() const { return RootPaths; }
    // The n-th folder sync of the record (from 1) as a number among all its
    // syncs (for DescribeSync), and whether it came before "done" was noted
    // (the syncs after it belong to what the program did afterwards); 0
    // when there is none.
    int FolderSyncAsSync(int n, bool *beforeDone = nullptr) const
    {
        int syncs = 0;
        int folders = 0;
        for (size_t i = 0; i < Ops.size(); ++i) {
            if (Ops[i].Kind != "sync")
                continue;
            ++syncs;
            if (IsFolder(Ops[i].Node) && ++folders == n) {
                if (beforeDone)
                    *beforeDone = Done < 0 || int(i) < Done;
                return syncs;
            }
        }
        return 0;
    }
    // For the n-th sync of the record (from 1): whether it synced a folder
    // that a later sync of the record syncs again (which makes every name
    // of the folder durable as well, so that its loss narrows a window but
    // leaves no other state).
    bool FolderSyncedAgain(int n) const
    {
        int seen = 0;
        for (size_t i = 0; i < Ops.size(); ++i) {
            if (Ops[i].Kind != "sync" || ++seen != n)
                continue;
            if (!IsFolder(Ops[i].Node))
                return false;
            for (size_t later = i + 1; later < Ops.size(); ++later)
                if (Ops[later].Kind == "sync" && Ops[later].Node == Ops[i].Node)
                    return true;
            return false;
        }
        return false;
    }

    // Writes each distinct state into targets (recorded root path, without a
    // trailing '/', to the folder to fill) and calls check. At most
    // maxStates states are checked (0: all), picked evenly, the first and
    // the last always. Returns the number checked.
    int Replay(const QMap<QString, QString> &targets, const std::function<void(const TPowerLossState &)> &check,
               int maxStates = 0)
    {
        std::vector<TPowerLossState> states;
        std::set<QByteArray> seen;
        for (int prefix = 0; prefix <= int(Ops.size()); ++prefix) {
            for (const bool torn : {false, true}) {
                if (torn && (prefix == 0 || Ops[size_t(prefix - 1)].Kind != "write"))
                    continue;
                TPowerLossState state;
                state.Prefix = prefix;
                state.Torn = torn;
                state.AfterDone = Done >= 0 && prefix >= Done;
                const QByteArray key = Key(Build(state)) + (state.AfterDone ? "done" : "");
                if (seen.insert(key).second)
                    states.push_back(state);
            }
        }
        std::vector<TPowerLossState> picked = states;
        if (maxStates > 0 && int(states.size()) > maxStates) {
            picked.clear();
            for (int i = 0; i < maxStates; ++i)
                picked.push_back(states[size_t(i) * (states.size() - 1) / size_t(maxStates - 1)]);
        }
        for (const TPowerLossState &state : picked) {
            Write(Build(state), targets);
            check(state);
        }
        return int(picked.size());
    }

    // The n-th sync of the record (from 1) in words: what it synced, by the
    // last name the record gave it.
    std::string DescribeSync(int n) const
    {
        int seen = 0;
        for (size_t i = 0; i < Ops.size(); ++i) {
            if (Ops[i].Kind != "sync" || ++seen != n)
                continue;
            QByteArray name = "?";
            for (const auto &[folder, names] : Start.Names)
                for (const auto &[entry, node] : names)
                    if (node == Ops[i].Node)
                        name = entry;
            for (size_t j = 0; j < i; ++j)
                if (Ops[j].Node == Ops[i].Node && !Ops[j].Name.isEmpty())
                    name = Ops[j].Kind == "rename" ? Ops[j].Other : Ops[j].Name;
            if (RootNodes.size() && Ops[i].Node == RootNodes.front())
                name = RootPaths.front().toUtf8();
            return (IsFolder(Ops[i].Node) ? "folder sync of " : "file sync of ") + name.toStdString();
        }
        return "no sync";
    }

    // Writes each file of the states with the inode it had in the recorded
    // run (the program may have noted a file's identity): those still in the
    // targets after the run and those the recorder kept in keepFolder
    // (VELMORA_RECORD_KEEP) are taken into a pool there before the first
    // state is written, and moved between the pool and their names.
    void KeepIdentities(const QString &keepFolder) { Pool = keepFolder + QStringLiteral("/pool"); }

    // Writes the state the record started from (as Replay does).
    void WriteStart(const QMap<QString, QString> &targets) const { Write(Start, targets); }

private:
    struct TOp
    {
        QByteArray Kind;
        qint64 A = 0, B = 0, C = 0, D = 0;
        QByteArray Name, Other, Bytes;
        int Node = -1;                    // the inode operated on (our own number)
        int Swapped = -1;                 // a swap's other inode, left at its source name
        int Parent = -1, OtherParent = -1; // the folders of the names
    };
    struct TNode
    {
        bool Folder = false;
        bool Link = false;
        int Mode = 0600;
        QByteArray Data; // bytes, or a link's target
        qint64 Inode = 0; // in the recorded run
    };
    using TNames = std::map<int, std::map<QByteArray, int>>; // folder -> name -> node

    struct TTree
    {
        TNames Names;
        std::map<int, QByteArray> Data;
        std::map<int, int> Modes;
    };

    bool IsFolder(int node) const { return node >= 0 && Nodes[size_t(node)].Folder; }

    // Our node for an inode number: a name made gets a new one, as the
    // system reuses the numbers of removed files.
    int NodeOf(qint64 inode, bool made = false)
    {
        auto it = Inodes.find(inode);
        if (made || it == Inodes.end()) {
            Nodes.push_back(TNode());
            Nodes.back().Inode = inode;
            Inodes[inode] = int(Nodes.size() - 1);
            return int(Nodes.size() - 1);
        }
        return it->second;
    }

    void Parse(const QByteArray &log)
    {
        qsizetype at = 0;
        while (at < log.size()) {
            const qsizetype end = log.indexOf('\n', at);
            if (end < 0)
                break;
            const QList<QByteArray> fields = log.mid(at, end - at).split('\t');
            if (fields.size() != 8) {
                Error = QStringLiteral("bad record line");
                return;
            }
            TOp op;
            op.Kind = fields[0];
            op.A = fields[1].toLongLong();
            op.B = fields[2].toLongLong();
            op.C = fields[3].toLongLong();
            op.D = fields[4].toLongLong();
            op.Name = fields[5];
            op.Other = fields[6];
            const qsizetype size = fields[7].toLongLong();
            op.Bytes = log.mid(end + 1, size);
            at = end + 1 + size + 1;
            Take(op);
        }
    }

    void Take(TOp op)
    {
        const QByteArray &k = op.Kind;
        if (k == "root") {
            const int node = NodeOf(op.A);
            Nodes[size_t(node)].Folder = true;
            Nodes[size_t(node)].Mode = int(op.C);
            Start.Names[node];
            RootPaths.append(QString::fromUtf8(op.Name));
            RootNodes.push_back(node);
        } else if (k == "snapdir" || k == "snapfile" || k == "snaplink") {
            const int node = NodeOf(op.B); // a file's second name: the same node
            TNode &n = Nodes[size_t(node)];
            n.Folder = k == "snapdir";
            n.Link = k == "snaplink";
            n.Mode = int(op.C);
            Start.Names[NodeOf(op.A)][op.Name] = node;
            if (n.Folder)
                Start.Names[node];
            Start.Data[node] = op.Bytes;
            Start.Modes[node] = n.Mode;
        } else if (k == "note") {
            if (op.Name == "done" && Done < 0)
                Done = int(Ops.size());
        } else {
            if (k == "create" || k == "mkdir" || k == "symlink") {
                op.Parent = NodeOf(op.A);
                op.Node = NodeOf(op.B, true);
                TNode &n = Nodes[size_t(op.Node)];
                n.Folder = k == "mkdir";
                n.Link = k == "symlink";
                n.Mode = int(op.C);
            } else if (k == "link") {
                op.Parent = NodeOf(op.A);
                op.Node = NodeOf(op.B);
            } else if (k == "unlink" || k == "rmdir") {
                op.Parent = NodeOf(op.A);
            } else if (k == "rename") {
                op.Parent = NodeOf(op.A);
                op.OtherParent = NodeOf(op.B);
                op.Node = NodeOf(op.D);
                if (op.C & RENAME_EXCHANGE)
                    op.Swapped = NodeOf(op.Bytes.toLongLong());
            } else { // write, truncate, chmod, sync
                op.Node = NodeOf(op.A);
            }
            Ops.push_back(op);
        }
    }

    static bool IsNameOp(const QByteArray &k)
    {
        return k == "create" || k == "mkdir" || k == "symlink" || k == "link" || k == "unlink" || k == "rmdir" ||
               k == "rename";
    }

    // Whether folder is synced in (after, prefix).
    bool SyncedBetween(int folder, int after, int prefix) const
    {
        for (int i = after + 1; i < prefix; ++i)
            if (Ops[size_t(i)].Kind == "sync" && Ops[size_t(i)].Node == folder)
                return true;
        return false;
    }

    static void ApplyData(QByteArray &data, const TOp &op, qint64 limit = -1)
    {
        if (op.Kind == "truncate") {
            data.resize(qsizetype(op.B), '\0');
        } else if (op.Kind == "write") {
            const qsizetype size = limit >= 0 ? qsizetype(limit) : op.Bytes.size();
            const qsizetype end = qsizetype(op.B) + size;
            if (data.size() < end)
                data.resize(end, '\0');
            std::memcpy(data.data() + op.B, op.Bytes.constData(), size_t(size));
        }
    }

    TTree Build(const TPowerLossState &state) const
    {
        TTree tree = Start;
        // Bytes: as of each inode's last sync in the prefix; in the torn
        // variant every unsynced change kept but the last write torn.
        std::map<int, QByteArray> current = Start.Data;
        std::map<int, std::vector<int>> unsynced;
        for (int i = 0; i < state.Prefix; ++i) {
            const TOp &op = Ops[size_t(i)];
            if (op.Kind == "create") {
                current[op.Node] = QByteArray();
                tree.Data[op.Node] = QByteArray();
            } else if (op.Kind == "symlink") {
                current[op.Node] = op.Bytes;
                tree.Data[op.Node] = op.Bytes;
            } else if (op.Kind == "write" || op.Kind == "truncate") {
                ApplyData(current[op.Node], op);
                unsynced[op.Node].push_back(i);
            } else if (op.Kind == "sync") {
                tree.Data[op.Node] = current[op.Node];
                unsynced[op.Node].clear();
            } else if (op.Kind == "chmod") {
                tree.Modes[op.Node] = int(op.B);
            }
            if (op.Node >= 0 && !tree.Modes.count(op.Node))
                tree.Modes[op.Node] = Nodes[size_t(op.Node)].Mode;
        }
        if (state.Torn) {
            for (const auto &[node, changes] : unsynced) {
                if (changes.empty())
                    continue;
                QByteArray &data = tree.Data[node];
                for (size_t c = 0; c < changes.size(); ++c) {
                    const TOp &op = Ops[size_t(changes[c])];
                    const bool last = c + 1 == changes.size();
                    const qint64 sector = 512 - op.B % 512;
                    ApplyData(data, op, last && op.Kind == "write" && op.Bytes.size() > sector ? sector : -1);
                }
            }
        }
        // Names: those whose folders were synced after them, in order.
        for (int i = 0; i < state.Prefix; ++i) {
            const TOp &op = Ops[size_t(i)];
            if (!IsNameOp(op.Kind) || !SyncedBetween(op.Parent, i, state.Prefix))
                continue;
            if (op.Kind == "rename") {
                if (!SyncedBetween(op.OtherParent, i, state.Prefix))
                    continue;
                if (op.Swapped >= 0)
                    tree.Names[op.Parent][op.Name] = op.Swapped;
                else
                    tree.Names[op.Parent].erase(op.Name);
                tree.Names[op.OtherParent][op.Other] = op.Node;
            } else if (op.Kind == "unlink" || op.Kind == "rmdir") {
                tree.Names[op.Parent].erase(op.Name);
            } else {
                tree.Names[op.Parent][op.Name] = op.Node;
            }
        }
        return tree;
    }

    // Calls visit(path, node) for each name below the roots of a state,
    // folders before what they hold; each root as the path targetOf gives
    // for it (skipped where that is empty).
    void Walk(const TTree &tree, const std::function<QByteArray(const QString &)> &targetOf,
              const std::function<void(const QByteArray &, int)> &visit) const
    {
        std::set<int> visited;
        std::function<void(int, const QByteArray &)> walk = [&](int folder, const QByteArray &path) {
            const auto names = tree.Names.find(folder);
            if (!visited.insert(folder).second || names == tree.Names.end())
                return;
            for (const auto &[name, node] : names->second) {
                visit(path + '/' + name, node);
                if (IsFolder(node))
                    walk(node, path + '/' + name);
            }
        };
        for (size_t r = 0; r < RootNodes.size(); ++r) {
            const QByteArray root = targetOf(RootPaths[qsizetype(r)]);
            if (!root.isEmpty())
                walk(RootNodes[r], root);
        }
    }

    // What a state holds below the roots, as bytes (for telling states apart).
    QByteArray Key(const TTree &tree) const
    {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        Walk(tree, [](const QString &root) { return root.toUtf8(); }, [&](const QByteArray &path, int node) {
            hash.addData(path + '\0' + QByteArray::number(node) + '\0' + QByteArray::number(ModeOf(tree, node)) + '\0');
            if (!IsFolder(node))
                hash.addData(DataOf(tree, node) + '\1');
        });
        return hash.result();
    }

    static QByteArray DataOf(const TTree &tree, int node)
    {
        const auto it = tree.Data.find(node);
        return it == tree.Data.end() ? QByteArray() : it->second;
    }
    int ModeOf(const TTree &tree, int node) const
    {
        const auto it = tree.Modes.find(node);
        return it == tree.Modes.end() ? Nodes[size_t(node)].Mode : it->second;
    }

    void Write(const TTree &tree, const QMap<QString, QString> &targets) const
    {
        const auto targetOf = [&](const QString &root) {
            for (auto it = targets.cbegin(); it != targets.cend(); ++it)
                if (QDir::cleanPath(it.key()) == QDir::cleanPath(root))
                    return QFile::encodeName(it.value());
            return QByteArray();
        };
        if (!Pool.isEmpty() && !QFileInfo::exists(Pool)) {
            QDir().mkpath(Pool);
            for (const auto &[inode, node] : Inodes)
                if (!Nodes[size_t(node)].Folder && !Nodes[size_t(node)].Link)
                    PoolInodes.insert(inode);
            ToPool(QFileInfo(Pool).absolutePath());
        }
        for (const QString &root : RootPaths) {
            const QByteArray target = targetOf(root);
            if (!target.isEmpty()) {
                ToPool(QFile::decodeName(target));
                QDir(QFile::decodeName(target)).removeRecursively();
                QDir().mkpath(QFile::decodeName(target));
            }
        }
        std::map<int, QByteArray> linked; // node -> first path written (hard links)
        std::vector<std::pair<QByteArray, int>> folders;
        Walk(tree, targetOf, [&](const QByteArray &path, int node) {
            const TNode &n = Nodes[size_t(node)];
            bool made = true;
            if (n.Folder) {
                made = ::mkdir(path.constData(), 0700) == 0;
                folders.emplace_back(path, ModeOf(tree, node)); // its mode once it is filled
            } else if (n.Link) {
                made = ::symlink(DataOf(tree, node).constData(), path.constData()) == 0;
            } else if (linked.count(node)) {
                made = ::link(linked[node].constData(), path.constData()) == 0;
            } else {
                const QString pooled = PoolPath(n.Inode);
                const bool kept = !pooled.isEmpty() && QFileInfo::exists(pooled);
                QFile file(kept ? pooled : QFile::decodeName(path));
                made = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                       file.write(DataOf(tree, node)) == DataOf(tree, node).size();
                file.close();
                made = made && ::chmod(QFile::encodeName(file.fileName()).constData(), mode_t(ModeOf(tree, node))) == 0;
                made = made && (!kept || ::rename(QFile::encodeName(pooled).constData(), path.constData()) == 0);
                linked[node] = path;
            }
            if (!made)
                ADD_FAILURE() << "cannot make " << path.constData();
        });
        for (const auto &[path, mode] : folders)
            ::chmod(path.constData(), mode_t(mode));
    }

    QString PoolPath(qint64 inode) const
    {
        return Pool.isEmpty() || !PoolInodes.count(inode) ? QString() : Pool + QLatin1Char('/') + QString::number(inode);
    }

    // Moves the files of the run below folder into the pool (one name of
    // each; the others go with the folder).
    void ToPool(const QString &folder) const
    {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray path = QFile::encodeName(it.next());
            struct stat info {};
            if (path.startsWith(QFile::encodeName(Pool) + '/') || ::lstat(path.constData(), &info) != 0 ||
                !S_ISREG(info.st_mode))
                continue;
            const QString pooled = PoolPath(qint64(info.st_ino));
            if (!pooled.isEmpty() && !QFileInfo::exists(pooled))
                ::rename(path.constData(), QFile::encodeName(pooled).constData());
        }
    }

    mutable QString Pool; // empty: files are written anew
    mutable std::set<qint64> PoolInodes;
    std::vector<TOp> Ops;
    std::vector<TNode> Nodes;
    std::map<qint64, int> Inodes;
    TTree Start;
    QList<QString> RootPaths;
    std::vector<int> RootNodes;
    int Done = -1; // the operations before "done" was noted
};

// Drops each sync of an operation in turn: replay(drop) records the
// operation with its drop-th sync skipped (SetSyncDrop counts from 1) and
// replays it, giving the syncs its record holds and the states that were
// wrong. A record as long as the full one (fullLog, read first) means drop
// went past the operation's last sync. With every, each dropped sync must
// leave a wrong state but for a folder sync that the operation repeats
// later; else at least one must. Returns the syncs whose loss went unseen.
template <typename Replay>
std::vector<std::string> ExpectDroppedSyncsSeen(const QString &fullLog, bool every, Replay replay)
{
    const TPowerLossReplay full(fullLog);
    const int syncs = full.Syncs();
    int seen = 0;
    std::vector<std::string> unseen;
    for (int drop = 1;; ++drop) {
        SCOPED_TRACE("sync " + std::to_string(drop) + " dropped: " + full.DescribeSync(drop));
        const std::pair<int, int> outcome = replay(drop); // syncs recorded, wrong states
        if (outcome.first == syncs)
            break;
        seen += outcome.second > 0;
        if (outcome.second > 0)
            continue;
        unseen.push_back(std::to_string(drop) + " (" + full.DescribeSync(drop) + ")");
        if (every && !full.FolderSyncedAgain(drop))
            ADD_FAILURE() << "no power-loss state shows the missing sync";
    }
    EXPECT_GT(seen, 0);
    std::string text;
    for (const std::string &sync : unseen)
        text += " " + sync;
    std::printf("  %d of %d syncs dropped in turn seen; unseen:%s\n", seen, syncs, text.c_str());
    return unseen;
}

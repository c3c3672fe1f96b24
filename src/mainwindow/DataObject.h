// What the bookmark tree puts on the clipboard and into drags, and what it
// reads from data that other programs offer.
//
// The tree's own format (CF_VIRTUALTREE) carries one record per node: id,
// kind, a handle of the node's catalog, name and icon extension. A catalog
// handle means something only inside the process that wrote it, so every
// stream starts with a token drawn once per process; a stream with another
// token, or with any length that does not fit the bytes that are left, is
// read as no stream at all.
//
// Beside it the tree offers its nodes as data, for this program's other
// windows (other processes of the same user): the entry tree
// (CF_ENTRYTREE), every node with everything below it, by value (no ids, no
// catalog handles). Only the user's own processes take it; it is made when
// first asked for, so a drag or a copy within one window never reads whole
// folders.
//
// Beside both the tree offers what other programs read (another instance of
// this program included, which refuses the stream):
//   text/x-moz-url, _NETSCAPE_URL   address and caption of each entry (pairs
//                                    of lines)
//   text/uri-list                    the addresses that are URIs
//   text/html                        a link per entry, a line per folder
//   text/plain, text/csv, text/rtf   the captions, one a line
//
// Foreign data arrives as MIME types (see docs/ARCHITECTURE.md):
//   web address, UTF-16 ("UniformResourceLocatorW")  text/x-moz-url (URL, LF, title)
//   web address, 8-bit ("UniformResourceLocator")    _NETSCAPE_URL (URL, LF, title),
//                                                     text/uri-list with a non-file URL
//   dropped files                                     text/uri-list with file:// URLs
//   file descriptors                                  "FileGroupDescriptorW",
//                                                     "FileGroupDescriptor" (binary)
//   text                                              text/plain
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class QMimeData;
class TCatalog;

// The tree's stream of nodes.
struct TNodeStreamRecord
{
    int32_t Id = 0;
    int32_t Kind = 0;
    uint32_t CatalogHandle = 0; // meaningful in the writing process only
    QByteArray Name;
    QByteArray IconExt;
    int32_t ParentId = 0; // the node's folder when it was written
};

struct TNodeStream
{
    // The stream stands for a cut: pasting it moves the nodes, once.
    uint32_t CutSerial = 0;
    QList<TNodeStreamRecord> Nodes;
};

namespace NodeStream {

// Writes the node records (each as Tree1SaveNode lays it out) behind this
// process's token.
QByteArray Write(const TNodeStream &stream);
// Reads a stream written by this process. False (and nothing in `stream`)
// for another process's stream or any damage.
bool Read(const QByteArray &bytes, TNodeStream &stream);
// Reads a stream whoever wrote it, for its kinds only (its ids and handles
// mean nothing here). False for damage.
bool ReadForeign(const QByteArray &bytes, TNodeStream &stream);

// One node record, little-endian: Id, Kind, catalog handle (4 bytes each),
// name length and name, icon extension length and extension.
void Tree1SaveNode(const TNodeStreamRecord &node, QByteArray &out);
// Reads one record at pos; false when a length is negative or runs past the
// end (pos and node are then unspecified).
bool Tree1LoadNode(const QByteArray &bytes, qsizetype &pos, TNodeStreamRecord &node);

// A handle for a catalog object, kept for the life of the process, and the
// way back. The way back gives null for an unknown handle and for a handle
// whose catalog is no longer among `open` (or is another catalog that now
// lives at the same address).
uint32_t CatalogHandle(TCatalog *catalog);
TCatalog *ResolveCatalog(uint32_t handle, const QList<TCatalog *> &open);

// The bytes of this process's token (tests build foreign streams with it).
QByteArray ProcessToken();
// Tests: a stream as another process with this token would write it.
QByteArray WriteWithToken(const TNodeStream &stream, const QByteArray &token);

} // namespace NodeStream

// One record of an entry tree, in depth-first order: a folder is followed
// directly by its ChildCount children (each with its own children).
// Texts are the catalog's stored bytes.
struct TEntryTreeRecord
{
    bool Folder = false;
    int32_t ChildCount = 0;
    QByteArray Name;
    QByteArray Url;
    QByteArray Description;
    QByteArray Keywords; // keyword text, as the details panel shows it
    int32_t Rating = 0;
    int32_t OpenWith = 0;
};

extern const QString CF_ENTRYTREE; // "application/x-velmora-entry-tree"

namespace EntryTree {

// The records behind a header naming the writing user.
QByteArray Write(const QList<TEntryTreeRecord> &records);
// Reads an entry tree of this user. False (and no records) for another
// user's, for any damage, and for records that do not make whole trees (a
// folder's children running past the end, an entry with children, deeper
// than kMaxDepth).
bool Read(const QByteArray &bytes, QList<TEntryTreeRecord> &records);
constexpr int kMaxDepth = 256;
// Tests: as the user with this id would write it.
QByteArray WriteForUser(const QList<TEntryTreeRecord> &records, uint32_t uid);

} // namespace EntryTree

// One node as other programs see it: its caption and the address it opens
// (empty for a folder).
struct TClipboardEntry
{
    QString Caption;
    QString Url;
};
// Puts the formats other programs read for these nodes into data.
void PutForeignFormats(QMimeData *data, const QList<TClipboardEntry> &entries);
// The URI of an entry's address for text/uri-list: a web address (completed
// as the shell completes it), an existing file or folder given by its full
// path as a file URI; empty for anything else (a program with arguments).
QString AddressUri(const QString &address);

// Readers of foreign data; each gives true when its format was present and
// readable.
bool GetUrlData(const QMimeData *data, QString &url);
bool GetDroppedFiles(const QMimeData *data, QStringList &files);
bool GetUnicodeTextData(const QMimeData *data, QString &text);
bool GetTextData(const QMimeData *data, QString &text);
// The file name of the first file descriptor (UTF-16 before 8-bit; a name
// must end with its NUL within 260 characters and within the data), else the
// title of a web address that carries one; passed through CleanFileName.
// Empty when there is none.
void GetDescriptorName(const QMimeData *data, QString &name);
// At most 255 characters, trimmed; a leading "Shortcut to " and then a
// trailing ".url" and a trailing ".lnk" removed.
void CleanFileName(const QString &name, QString &result);
// The target of a shortcut file followed directly by its arguments; empty
// when the file is not a readable shortcut.
void ResolveShortcut(const QString &linkFile, QString &target);
// Key URL of section InternetShortcut, as the folder import reads it: "no
// path" without it or where its value is no address.
void ReadInternetShortcut(const QString &file, QString &url);
// What data from other programs may give an entry as its address, by the
// imports' rule: a text with a URL scheme or a "www."/"ftp." address, or the
// full path of an existing file or folder; trimmed. Empty for anything else
// (a command line, a relative or missing path): opening it would start a
// program, so the entry keeps only its name.
QString ForeignAddress(const QString &text);

// One entry that foreign data turns into.
struct TForeignEntry
{
    QString Name;
    QString Url;
};
// The entries the first usable format of the data gives, in order: web
// addresses, else dropped files (shortcuts resolved, names through
// displayName and CleanFileName), else text. Empty when nothing fits. A
// format that holds several addresses (pairs of address and title lines,
// or a URI list) gives an entry for each, named by its title. Every address
// passes ForeignAddress (a .url file ReadInternetShortcut): what is no
// address leaves the entry with its name and no address.
QList<TForeignEntry> ForeignEntries(const QMimeData *data,
                                    const std::function<QString(const QString &)> &displayName);

// The MIME formats of the file descriptors.
extern const QString CF_FILEDESCRIPTORW; // "FileGroupDescriptorW"
extern const QString CF_FILEDESCRIPTOR;  // "FileGroupDescriptor"

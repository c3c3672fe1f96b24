// The browser list: the programs a bookmark can be opened with. Each
// bookmark stores the ID of one definition (0 = the desktop's default
// browser). The list lives in section "Browsers" of "Velmora.ini" in the
// program's folder, five keys per definition numbered densely from 0:
// ID<i>, Name<i>, Path<i>, DDE<i>, UseDDE<i>.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// One browser definition.
struct TBrowser {
    int32_t ID = 0;
    QString Name;
    QString Path; // a full path to the program or a bare program name
    QString DDE;  // the service name the program is addressed under
    bool UseDDE = false;
};

class TBrowsers
{
public:
    // The list works on "Velmora.ini" in Folder; an empty Folder means the
    // program's own folder. The list starts empty with LastID 0.
    explicit TBrowsers(const QString &Folder = QString());

    void SetFolder(const QString &Folder);
    const QString &Folder() const { return FFolder; }
    QString IniFileName() const;

    // Appends the five built-in definitions (ids 0..4) and sets LastID to 4.
    void AddDefaults();
    // Replaces the list by the file's definitions; a missing or unreadable
    // file, or one without definitions, gives the built-in ones.
    void LoadFromIni();
    // Rewrites the section from the list, keeping the rest of the file; the
    // file is replaced whole or not at all. On failure returns false and
    // sets *Error.
    bool SaveToIni(QString *Error = nullptr) const;

    // Appends a definition with id LastID + 1 and UseDDE false.
    void Add(const QString &Name, const QString &Path, const QString &DDE);
    // Removes the first definition with exactly that name, if any.
    void RemoveByName(const QString &Name);
    // Removes the definition at that index; nothing for an index outside
    // 0..Count()-1.
    void RemoveAt(int32_t Index);

    int32_t Count() const { return int32_t(List.size()); }
    // Indexed access; an index outside 0..Count()-1 throws std::out_of_range.
    QString GetName(int32_t Index) const { return List.at(Index).Name; }
    QString GetPath(int32_t Index) const { return List.at(Index).Path; }
    QString GetDDE(int32_t Index) const { return List.at(Index).DDE; }
    int32_t GetID(int32_t Index) const { return List.at(Index).ID; }
    bool GetUseDDE(int32_t Index) const { return List.at(Index).UseDDE; }
    void SetName(int32_t Index, const QString &Value) { List.at(Index).Name = Value; }
    void SetPath(int32_t Index, const QString &Value) { List.at(Index).Path = Value; }
    void SetDDE(int32_t Index, const QString &Value) { List.at(Index).DDE = Value; }
    void SetUseDDE(int32_t Index, bool Value) { List.at(Index).UseDDE = Value; }

    // The first definition with that id: its path, UseDDE and DDE name;
    // '' / false / '' when there is none.
    void GetByID(int32_t ID, QString &Path, bool &UseDDE, QString &DDE) const;
    // Index of the first definition with that id; 0 (the default browser)
    // when there is none.
    int32_t IndexOfID(int32_t ID) const;

    // Highest id handed out so far.
    int32_t LastID = 0;
    // The definitions in display order.
    std::vector<TBrowser> List;

private:
    QString FFolder;
};

// The program's one list, created and loaded from the program's folder on
// first use (main thread only).
TBrowsers &BrowserList();

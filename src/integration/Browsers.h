// The browser list: the programs a bookmark can be opened with. Each
// bookmark stores the ID of one definition (0 = the desktop's default
// browser). The list lives in section "Browsers" of "Velmora.ini", five
// keys per definition numbered densely from 0: ID<i>, Name<i>, Path<i>,
// DDE<i>, UseDDE<i>. Each user keeps a file of their own in the folder of
// their settings; the file in the program's folder, where there is one, is
// only read, as the list a user starts from.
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
    // The list works on "Velmora.ini" in Folder and starts from the one in
    // DefaultFolder. An empty Folder means the folder of the user's settings
    // (looked up at each load and save); an empty DefaultFolder means the
    // program's own folder. The list starts empty with LastID 0.
    explicit TBrowsers(const QString &Folder = QString(), const QString &DefaultFolder = QString());

    void SetFolder(const QString &Folder);
    // The folder as set, ending in '/'; empty for the user's settings folder.
    const QString &Folder() const { return FFolder; }
    // The user's file, which is read and written.
    QString IniFileName() const;
    // The file a user without a file of their own starts from.
    QString DefaultIniFileName() const;

    // Number of built-in browser definitions after the default browser.
    static constexpr int32_t kBuiltInBrowsers = 4;
    // Appends the built-in definitions: the desktop's default browser (id 0,
    // "<Default>") and the first four installed browsers found on the search
    // path (ids from 1, each under its program name, without DDE); sets
    // LastID to 4, so the ids of browsers not found stay unused.
    void AddDefaults();
    // True for a built-in definition (ids 0..4), which the user keeps.
    bool IsBuiltIn(int32_t Index) const;
    // Replaces the list by the user's file's definitions; without a user's
    // file, by the default file's. A missing or unreadable file, or one
    // without definitions, gives the built-in ones. LastID is the highest id
    // the file holds, and never below the built-in ids.
    void LoadFromIni();
    // Rewrites the section of the user's file from the list, keeping the
    // rest of that file and making its folder if need be; the file is
    // replaced whole or not at all. The default file is never written. On
    // failure returns false and sets *Error.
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
    QString FDefaultFolder;
};

// The program's one list, created and loaded on first use (main thread
// only).
TBrowsers &BrowserList();

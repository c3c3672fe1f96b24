/*
 * Keeps one process-wide table of hotkey registrations and forwards presses from the display's
 * grabber to the owner that holds the combination. Register grabs on the display before recording
 * an entry, Unregister removes the entry and releases the grab, and presses come back queued
 * through Deliver as the owner's HotKey signal. A separate mutex-guarded table hands out
 * reference-counted ids for names.
 */
#include "Hotkeys.h"

#include "HotkeyGrabber.h"
#include "VirtualKeys.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace {

// Who holds which combination, for the whole process. Used on the GUI thread.
struct Registration {
    THotkeys *owner;
    int id;
    int modifiers;
    int virtualKey;
};

std::vector<Registration> &Registrations()
{
    static std::vector<Registration> registrations;
    return registrations;
}

void Deliver(int modifiers, int virtualKey)
{
    // Register refuses a combination already held, so at most one entry matches.
    for (const Registration &r : Registrations()) {
        if (r.modifiers == modifiers && r.virtualKey == virtualKey) {
            // Copies: a handler may change the table.
            THotkeys *owner = r.owner;
            const int id = r.id;
            emit owner->HotKey(id);
            // Returning at once after the emit is needed as well: the table may have changed under
            // this loop.
            return;
        }
    }
}

// The grabber lives as long as the application object; a new application
// gets a new one.
HotkeyGrabber *Grabber()
{
    // The QPointer clears itself when the application deletes the grabber, and the next call then
    // asks for a new one.
    static QPointer<HotkeyGrabber> grabber;
    if (!grabber) {
        grabber = HotkeyGrabber::CreateForApplication();
        if (grabber) {
            // Queued: a handler may open a modal dialog, which must not run
            // inside the display's event dispatch.
            QObject::connect(grabber, &HotkeyGrabber::Pressed, grabber, &Deliver,
                             Qt::QueuedConnection);
        }
    }
    return grabber;
}

} // namespace

THotkeys::THotkeys(QObject *parent) : QObject(parent) {}

THotkeys::~THotkeys()
{
    // Ids are gathered first because Unregister erases from the table this loop would be walking.
    std::vector<int> ids;
    for (const Registration &r : Registrations()) {
        if (r.owner == this)
            ids.push_back(r.id);
    }
    for (int id : ids)
        Unregister(id);
}

bool THotkeys::Register(int id, int modifiers, int virtualKey)
{
    // Example: modifiers 16 has a bit outside 1+2+4+8 and is refused, as is a virtual key that
    // ToKeysym maps to 0.
    if ((modifiers & ~Hotkeys::AllModifiers) != 0 || VirtualKeys::ToKeysym(virtualKey) == 0)
        return false;
    std::vector<Registration> &registrations = Registrations();
    for (const Registration &r : registrations) {
        if (r.owner == this && r.id == id)
            return false;
        if (r.modifiers == modifiers && r.virtualKey == virtualKey)
            return false;
    }
    // The grab comes last, so a combination is recorded only once the display has granted it.
    HotkeyGrabber *grabber = Grabber();
    if (!grabber || !grabber->Grab(modifiers, virtualKey))
        return false;
    registrations.push_back({this, id, modifiers, virtualKey});
    return true;
}

bool THotkeys::Unregister(int id)
{
    std::vector<Registration> &registrations = Registrations();
    const auto it = std::find_if(registrations.begin(), registrations.end(),
                                 [&](const Registration &r) { return r.owner == this && r.id == id; });
    if (it == registrations.end())
        return false;
    // Copied before the erase, which invalidates the iterator.
    const Registration gone = *it;
    registrations.erase(it);
    if (HotkeyGrabber *grabber = Grabber())
        grabber->Ungrab(gone.modifiers, gone.virtualKey);
    return true;
}

namespace {

constexpr int FirstAtom = 0xC000;
constexpr int LastAtom = 0xFFFF;

struct AtomTable {
    QMutex mutex;
    QHash<QString, int> idByName;  // case-folded name -> id
    QHash<int, int> references;    // id -> reference count
    QHash<int, QString> nameById;
};

AtomTable &Atoms()
{
    static AtomTable table;
    return table;
}

} // namespace

int GlobalAddAtom(const QString &name)
{
    if (name.isEmpty())
        return 0;
    AtomTable &table = Atoms();
    QMutexLocker lock(&table.mutex);
    // Case folding makes Foo and FOO one name with one id.
    const QString key = name.toCaseFolded();
    const auto found = table.idByName.constFind(key);
    if (found != table.idByName.constEnd()) {
        ++table.references[*found];
        return *found;
    }
    // The lowest free id is taken, so an id freed by GlobalDeleteAtom is handed out again; 16384
    // ids in all.
    for (int id = FirstAtom; id <= LastAtom; ++id) {
        if (!table.references.contains(id)) {
            table.idByName.insert(key, id);
            table.nameById.insert(id, key);
            table.references.insert(id, 1);
            return id;
        }
    }
    return 0;
}

bool GlobalDeleteAtom(int atom)
{
    AtomTable &table = Atoms();
    QMutexLocker lock(&table.mutex);
    const auto found = table.references.find(atom);
    if (found == table.references.end())
        return false;
    // Example: adding X twice counts 2; one delete leaves 1, and the name still maps to its id.
    if (--*found == 0) {
        table.references.erase(found);
        table.idByName.remove(table.nameById.take(atom));
    }
    return true;
}

// An event filter that hands the events of the objects it watches to a
// function; true from the function stops the event there.
#pragma once

#include <QObject>
#include <functional>

class TEventHook : public QObject
{
public:
    using THandler = std::function<bool(QObject *watched, QEvent *event)>;

    TEventHook(QObject *parent, THandler handler) : QObject(parent), Handler(std::move(handler)) {}

    // The object name of every hook, so that an owner can remove its hooks
    // before the objects its handlers use are gone.
    static QString Name() { return QStringLiteral("TEventHook"); }

    // Installs a hook owned by `parent` on every watched object.
    static TEventHook *Install(QObject *parent, std::initializer_list<QObject *> watched, THandler handler)
    {
        auto *hook = new TEventHook(parent, std::move(handler));
        hook->setObjectName(Name());
        for (QObject *object : watched)
            object->installEventFilter(hook);
        return hook;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override { return Handler(watched, event); }

private:
    THandler Handler;
};

#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

/// The one guard of this code base. A coroutine that waits (`co_await`) in an object that may
/// be gone when the wait ends takes a guard before its first wait and checks it after every
/// wait, stopping silently when the object is gone:
///
///     const Guard guard(this);
///     const auto reply = co_await m_panelClient->send(...);
///     if (!guard)
///         co_return {};
///
/// What the coroutine uses after a wait belongs to its frame: parameters are taken by value.
/// A handle on another object that is used after a wait stays a QPointer to that object.
class Guard
{
public:
    explicit Guard(const QObject *object)
        : m_object(object)
    { }

    /// Whether the guarded object still exists.
    explicit operator bool() const { return !m_object.isNull(); }

private:
    QPointer<const QObject> m_object;
};

/// What an object keeps to hand out guards when they must fail before its QObject part goes
/// (its destructor ends them first), or when it is no QObject at all.
class Lifetime
{
public:
    Lifetime()
        : m_token(std::make_unique<QObject>())
    { }

    [[nodiscard]] Guard guard() const { return Guard(m_token.get()); }
    /// An object that lives exactly as long as the guards succeed, as the context of
    /// connections and timers that must end with them; null once ended.
    [[nodiscard]] QObject *context() const { return m_token.get(); }
    /// Ends every guard now, as a destructor's first step.
    void end() { m_token.reset(); }

private:
    std::unique_ptr<QObject> m_token;
};

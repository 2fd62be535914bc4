/*
 * Keeps the started cores in a text file, one line per core with process id, tab and path. The
 * file is the only state: add and remove read it whole, change the list and write it back. endAll
 * asks the recorded cores to end, polls until they are gone or the grace period is over, kills the
 * rest and deletes the file.
 */
#include "core_registry.h"

#include "platform/process_control.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSaveFile>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

CoreRegistry::CoreRegistry(QString filePath)
    : m_filePath(std::move(filePath))
{ }

QList<CoreRegistry::Entry> CoreRegistry::read() const
{
    QList<Entry> entries;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    while (!file.atEnd()) {
        const auto line = QString::fromUtf8(file.readLine()).trimmed();
        const auto tab = line.indexOf(u'\t');
        // No tab gives -1. A line with an empty path loses its tab to the trimming and is dropped
        // here too.
        if (tab <= 0)
            continue;
        bool ok = false;
        const auto pid = line.left(tab).toLongLong(&ok);
        // On POSIX, zero and negative ids address groups of processes, so they must not get into
        // the list.
        if (ok && pid > 0)
            entries.append({pid, line.mid(tab + 1)});
    }
    return entries;
}

void CoreRegistry::write(const QList<Entry> &entries) const
{
    // No file stands for an empty list, and read() answers the same for it.
    if (entries.isEmpty()) {
        QFile::remove(m_filePath);
        return;
    }
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    // Set before any content is written, so the paths are never readable by other users.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const auto &entry : entries)
        file.write(QString::number(entry.pid).toUtf8() + '\t' + entry.path.toUtf8() + '\n');
    file.commit();
}

void CoreRegistry::add(qint64 pid, const QString &corePath)
{
    auto entries = read();
    entries.append({pid, corePath});
    write(entries);
}

void CoreRegistry::remove(qint64 pid)
{
    auto entries = read();
    entries.removeIf([pid](const Entry &e) { return e.pid == pid; });
    write(entries);
}

QCoro::Task<int> CoreRegistry::endAll()
{
    // Only locals after the first wait: the registry may be gone when the frame resumes.
    const auto filePath = m_filePath;
    const auto entries = read();
    QList<Entry> running;
    for (const auto &entry : entries) {
        // The system reuses process ids, so the id counts only together with the recorded path.
        if (ProcessControl::isRunning(entry.pid, entry.path)
            && ProcessControl::terminate(entry.pid))
            running.append(entry);
    }
    // Counted before the wait shrinks the list, so cores that have to be killed later are
    // included.
    const auto ended = static_cast<int>(running.size());
    const QDeadlineTimer deadline(2s);
    while (!deadline.hasExpired()) {
        running.removeIf([](const Entry &e) { return !ProcessControl::isRunning(e.pid, e.path); });
        if (running.isEmpty())
            break;
        // Suspends instead of blocking, so the event loop keeps running; two seconds allow about
        // 40 rounds.
        co_await QCoro::sleepFor(50ms);
    }
    for (const auto &entry : running) {
        // Checked again right before the kill, as a core may have ended since the last poll.
        if (ProcessControl::isRunning(entry.pid, entry.path))
            ProcessControl::kill(entry.pid);
    }
    QFile::remove(filePath); // the record, now empty
    co_return ended;
}

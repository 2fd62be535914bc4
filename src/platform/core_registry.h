#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

/// The cores this program started, recorded in a file in the config folder so that a later run
/// can end cores an earlier run left behind, and never a process it did not start.
class CoreRegistry
{
public:
    explicit CoreRegistry(QString filePath);

    void add(qint64 pid, const QString &corePath);
    void remove(qint64 pid);
    /// Ends every recorded core still running that program (SIGTERM, then SIGKILL after a
    /// grace period) and clears the record. Answers how many were ended.
    QCoro::Task<int> endAll();

    [[nodiscard]] QString filePath() const { return m_filePath; }

private:
    struct Entry
    {
        qint64 pid;
        QString path;
    };
    [[nodiscard]] QList<Entry> read() const;
    void write(const QList<Entry> &entries) const;

    QString m_filePath;
};

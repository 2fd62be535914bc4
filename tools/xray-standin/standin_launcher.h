#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

#include <memory>

class QTemporaryDir;
class QTimer;

/// Runs one Xray document on v2ray: checks and translates it, writes it with our geodata into a
/// private folder, serves its "mixed" ports and supervises the v2ray child until it exits or we
/// are asked to stop (SIGTERM/SIGINT, or a console event on Windows). The exit code is handed to
/// `finished`.
class StandinLauncher : public QObject
{
    Q_OBJECT
public:
    static constexpr int kExitRejected = 23; // what Xray answers for a document it refuses
    static constexpr int kExitStartFailed = 255; // Xray's os.Exit(-1) when an inbound cannot open
    static constexpr int kExitFailure = 1; // our own trouble (no v2ray, no temporary folder)

    explicit StandinLauncher(QObject *parent = nullptr);
    ~StandinLauncher() override;

    /// Starts serving `configPath`; on failure `finished` follows from the event loop.
    void start(const QString &configPath);

Q_SIGNALS:
    void finished(int exitCode);

private:
    void fail(int exitCode, const QString &message);
    void onStopRequested();
    void onV2rayFinished(int exitCode, QProcess::ExitStatus status);
    void finish(int exitCode);

    std::unique_ptr<QTemporaryDir> m_folder;
    QProcess *m_v2ray = nullptr;
    QTimer *m_killTimer = nullptr;
    bool m_stopping = false;
    bool m_finished = false;
};

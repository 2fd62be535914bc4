#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

struct MethodCall
{
    QString method;
    QVariant arguments;
};

/// One reply: a value, or an error with code, message and details.
struct MethodResult
{
    bool isError = false;
    QVariant value;
    QString code;
    std::optional<QString> message;
    QVariant details;

    [[nodiscard]] static MethodResult success(QVariant value)
    {
        return {false, std::move(value), {}, {}, {}};
    }
    [[nodiscard]] static MethodResult error(
        QString code, std::optional<QString> message, QVariant details)
    {
        return {true, {}, std::move(code), std::move(message), std::move(details)};
    }
};

/// A named channel between the host program that owns the process (window, terminal) and the
/// application: the host invokes a method with arguments and gets one result or one error.
class MethodChannel : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<MethodResult>(MethodCall)>;

    /// One channel; its owner (the composition root) hands it to both sides.
    explicit MethodChannel(QString name, QObject *parent = nullptr);

    [[nodiscard]] QString name() const { return m_name; }
    void setMethodCallHandler(Handler handler);
    /// Host side: calls the application's handler. Without one the reply is the error
    /// "Unregistered".
    QCoro::Task<MethodResult> invokeMethod(QString method, QVariant arguments = {});

private:
    QString m_name;
    Handler m_handler;
};

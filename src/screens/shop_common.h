#pragma once

#include "app_bar.h"
#include "models/v2board_models.h"
#include "ui/url_launcher.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QToolButton;
class QWidget;
class Page;

/// How the payment page is asked to open, in the order they are tried.
enum class LaunchMode { ExternalApplication, PlatformDefault, InAppBrowserView };
/// What one launch request gave: the page opened, the launcher declined, or it failed.
enum class LaunchOutcome { Opened, Refused, Failed };
/// Opens an address in one mode. Tests record the addresses instead of starting a browser.
using PaymentLauncher = std::function<LaunchOutcome(const QUrl &url, LaunchMode mode)>;
/// The desktop has the default browser only: the first two modes both use `launcher`, and no
/// in-application view exists.
[[nodiscard]] PaymentLauncher paymentLauncherFrom(UrlLauncher launcher);

/// What the shop screens take from outside: the payment launcher, the clipboard and how often
/// the payment status is asked for.
struct ShopOptions
{
    PaymentLauncher launcher = paymentLauncherFrom(desktopUrlLauncher());
    /// Puts a text on the clipboard.
    std::function<void(const QString &)> copyText = systemClipboard;
    std::chrono::milliseconds pollInterval{1000};
    /// Folder of the payment-method pictures, "<name>.svg" each.
    QString iconFolder = QStringLiteral(":/assets/images/payment/");

    static void systemClipboard(const QString &text);
};

// ---- Payment-method icons -----------------------------------------------------------------

/// The picture of one payment method, 24 by 24, and how it was chosen.
struct PaymentMethodIcon
{
    QString iconName; // PlanLocalizer::getPaymentMethodIcon of the name
    QIcon icon;
    bool fallback = false; // the Material icon stands in for a missing picture
};

/// The one routine behind the plan screen's, the order list's and the details page's icons: the
/// name (or the identifier when the name is empty) chooses a picture; a missing picture gives
/// the Material fallback in `fallbackColor`.
[[nodiscard]] PaymentMethodIcon _getPaymentMethodIcon(const V2BoardPaymentMethod &method,
    const QColor &fallbackColor, const QString &iconFolder = ShopOptions().iconFolder);
/// The Material icon name standing in for a payment picture.
[[nodiscard]] QString _getFallbackIcon(const QString &iconName);

/// The method's name, or its identifier when the name is empty.
[[nodiscard]] QString paymentMethodDisplayName(const V2BoardPaymentMethod &method);

/// The payment-method sheet: the title "select_payment_method", then one row per method with its
/// icon and localized name. Answers the chosen method, or none when the sheet closed without one.
QCoro::Task<std::optional<V2BoardPaymentMethod>> choosePaymentMethod(QWidget *anchor,
    QList<V2BoardPaymentMethod> methods, QString title, QLocale locale, QColor iconColor,
    QString iconFolder);

// ---- Plan texts -----------------------------------------------------------------------------

/// Plan content as the panel stores it, HTML or Markdown, as plain text: tags and Markdown marks
/// dropped, entities decoded, blocks on their own lines.
[[nodiscard]] QString plainTextFromContent(const QString &content);

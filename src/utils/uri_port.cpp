/*
 * Finds the port digits in a URI authority and compares them with 65535 without overflowing,
 * answering true for whatever is not a number.
 */
#include "uri_port.h"

bool authorityPortFits(QStringView authority)
{
    // The host follows the last "@": a password may hold an unescaped one.
    QStringView hostAndPort = authority.mid(authority.lastIndexOf(u'@') + 1);
    qsizetype colon = -1;
    if (hostAndPort.startsWith(u'[')) {
        const auto close = hostAndPort.indexOf(u']');
        if (close >= 0 && close + 1 < hostAndPort.size() && hostAndPort.at(close + 1) == u':')
            colon = close + 1;
    } else {
        colon = hostAndPort.lastIndexOf(u':');
    }
    if (colon < 0)
        return true;
    QStringView digits = hostAndPort.mid(colon + 1);
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.mid(1);
    quint32 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return true;
        value = value * 10 + static_cast<quint32>(c.unicode() - u'0');
        // Checked at every digit, so value is at most 65535 * 10 + 9 = 655359 here and fits 32
        // bits however long the text is.
        if (value > 65535)
            return false;
    }
    return true;
}

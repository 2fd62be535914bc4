#include "strict_base64.h"

#include <QStringDecoder>

namespace StrictBase64 {

std::optional<QByteArray> decode(QByteArrayView text)
{
    const auto size = text.size();
    if (size % 4 != 0)
        return std::nullopt;
    QByteArray standard = text.toByteArray();
    qsizetype padding = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '=') {
            // Padding only at the end, at most two characters.
            if (i < size - 2)
                return std::nullopt;
            ++padding;
            continue;
        }
        if (padding > 0)
            return std::nullopt;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            continue;
        // Either alphabet is accepted, as a decoder that knows both reads them.
        if (c == '-')
            standard[i] = '+';
        else if (c == '_')
            standard[i] = '/';
        else if (c != '+' && c != '/')
            return std::nullopt;
    }
    auto result = QByteArray::fromBase64Encoding(
        standard, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(result.decoded);
}

std::optional<QByteArray> decodePadded(QByteArrayView text)
{
    QByteArray padded = text.toByteArray();
    while (padded.size() % 4 != 0)
        padded.append('=');
    return decode(padded);
}

std::optional<QString> utf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace StrictBase64

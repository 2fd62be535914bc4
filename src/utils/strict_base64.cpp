#include "strict_base64.h"

#include <QStringDecoder>

#include <array>

namespace {

constexpr quint8 kInvalid = 0xFF;

// Each character's six bits, for both alphabets at once; kInvalid for the rest ("=" included:
// padding is dealt with before the table is read).
constexpr std::array<quint8, 256> makeTable()
{
    std::array<quint8, 256> table{};
    for (auto &entry : table)
        entry = kInvalid;
    for (int i = 0; i < 26; ++i) {
        table[static_cast<std::size_t>('A' + i)] = static_cast<quint8>(i);
        table[static_cast<std::size_t>('a' + i)] = static_cast<quint8>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        table[static_cast<std::size_t>('0' + i)] = static_cast<quint8>(52 + i);
    table['+'] = table['-'] = 62;
    table['/'] = table['_'] = 63;
    return table;
}

constexpr std::array<quint8, 256> kSixBits = makeTable();

quint32 sixBits(char c)
{
    return kSixBits[static_cast<unsigned char>(c)];
}

// `text` followed by `extraPadding` "=" characters, decoded in one pass: the padding is a
// suffix of at most two "=" and the length a multiple of four, every other character belongs
// to an alphabet. Bits after the last whole byte are dropped, as common decoders do.
std::optional<QByteArray> decodeWith(QByteArrayView text, qsizetype extraPadding)
{
    if ((text.size() + extraPadding) % 4 != 0)
        return std::nullopt;
    qsizetype digits = text.size();
    qsizetype padding = extraPadding;
    while (digits > 0 && text[digits - 1] == '=') {
        --digits;
        ++padding;
    }
    if (padding > 2)
        return std::nullopt;
    QByteArray out(digits * 6 / 8, Qt::Uninitialized);
    auto *to = reinterpret_cast<unsigned char *>(out.data());
    const char *from = text.data();
    const qsizetype whole = digits / 4 * 4;
    for (qsizetype i = 0; i < whole; i += 4) {
        const quint32 a = sixBits(from[i]), b = sixBits(from[i + 1]), c = sixBits(from[i + 2]),
                      d = sixBits(from[i + 3]);
        if (((a | b | c | d) & 0xC0) != 0) // kInvalid has these bits, no six bits do
            return std::nullopt;
        const quint32 group = (a << 18) | (b << 12) | (c << 6) | d;
        *to++ = static_cast<unsigned char>(group >> 16);
        *to++ = static_cast<unsigned char>(group >> 8);
        *to++ = static_cast<unsigned char>(group);
    }
    // The last group: two digits give one byte, three give two.
    quint32 group = 0;
    for (qsizetype i = whole; i < digits; ++i) {
        const quint32 bits = sixBits(from[i]);
        if (bits == kInvalid)
            return std::nullopt;
        group = (group << 6) | bits;
    }
    switch (digits - whole) {
    case 2:
        *to = static_cast<unsigned char>(group >> 4);
        break;
    case 3:
        *to++ = static_cast<unsigned char>(group >> 10);
        *to = static_cast<unsigned char>(group >> 2);
        break;
    default:
        break;
    }
    return out;
}

} // namespace

namespace StrictBase64 {

std::optional<QByteArray> decode(QByteArrayView text)
{
    return decodeWith(text, 0);
}

std::optional<QByteArray> decodePadded(QByteArrayView text)
{
    return decodeWith(text, (4 - text.size() % 4) % 4);
}

std::optional<QString> utf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isUtf8(QByteArrayView bytes)
{
    return bytes.isValidUtf8();
}

} // namespace StrictBase64

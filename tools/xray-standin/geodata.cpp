/*
 * Builds the two geodata messages by hand, so no protobuf library is needed. Small append helpers
 * write one field each to the end of a byte array. Nested messages are built bottom up: a CIDR or
 * Domain is finished in its own array first, then added to its parent as a length-prefixed field.
 * The list builders return whole messages, and the file writer stores them under fixed names in a
 * folder. No state is shared between calls.
 */
#include "geodata.h"

#include <QFile>
#include <QHostAddress>
#include <QPair>

#include <cstdint>
#include <initializer_list>

namespace {

// Protobuf wire types.
constexpr int kVarint = 0;
constexpr int kLengthDelimited = 2;

// router.proto: Domain.Type
enum class DomainType : std::uint32_t { Plain = 0, Regex = 1, Domain = 2, Full = 3 };

// Base-128 varint, lowest seven bits first; the high bit of a byte says that more follow. 300
// becomes 0xAC 0x02: the low bits 0x2C with the high bit set, then 300 >> 7 = 2. Zero skips the
// loop and still yields one byte.
void appendVarint(QByteArray &out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.append(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(static_cast<char>(value));
}

// The low three bits hold the wire type and the rest the field number: field 1, length-delimited,
// gives (1 << 3) | 2 = 0x0A.
void appendKey(QByteArray &out, int field, int wireType)
{
    appendVarint(out, static_cast<std::uint64_t>((field << 3) | wireType));
}

void appendBytes(QByteArray &out, int field, QByteArrayView bytes)
{
    // The length must come before the content, which is why a nested message has to be complete
    // before it is added.
    appendKey(out, field, kLengthDelimited);
    appendVarint(out, static_cast<std::uint64_t>(bytes.size()));
    out.append(bytes);
}

void appendUint(QByteArray &out, int field, std::uint32_t value)
{
    appendKey(out, field, kVarint);
    appendVarint(out, value);
}

// CIDR { bytes ip = 1; uint32 prefix = 2; }
QByteArray cidr(const QString &network)
{
    const QPair<QHostAddress, int> parsed = QHostAddress::parseSubnet(network);
    QByteArray ip;
    if (parsed.first.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v4 = parsed.first.toIPv4Address();
        for (int shift = 24; shift >= 0; shift -= 8)
            ip.append(static_cast<char>((v4 >> shift) & 0xff));
    } else {
        const Q_IPV6ADDR v6 = parsed.first.toIPv6Address();
        ip = QByteArray(reinterpret_cast<const char *>(v6.c), 16);
    }
    QByteArray out;
    appendBytes(out, 1, ip);
    appendUint(out, 2, static_cast<std::uint32_t>(parsed.second));
    return out;
}

// GeoIP { string country_code = 1; repeated CIDR cidr = 2; }
QByteArray geoIp(QByteArrayView countryCode, std::initializer_list<const char16_t *> networks)
{
    QByteArray out;
    appendBytes(out, 1, countryCode);
    for (const char16_t *network : networks)
        appendBytes(out, 2, cidr(QString::fromUtf16(network)));
    return out;
}

// Domain { Type type = 1; string value = 2; }
QByteArray domain(DomainType type, QByteArrayView value)
{
    QByteArray out;
    appendUint(out, 1, static_cast<std::uint32_t>(type));
    appendBytes(out, 2, value);
    return out;
}

} // namespace

namespace StandinGeodata {

QByteArray geoIpList()
{
    // GeoIPList { repeated GeoIP entry = 1; }
    QByteArray out;
    // Each call with field 1 adds another entry, since a repeated message field is simply its key
    // and length written again.
    appendBytes(out, 1,
        geoIp("PRIVATE",
            {u"0.0.0.0/8", u"10.0.0.0/8", u"100.64.0.0/10", u"127.0.0.0/8", u"169.254.0.0/16",
                u"172.16.0.0/12", u"192.168.0.0/16", u"224.0.0.0/4", u"240.0.0.0/4", u"::1/128",
                u"fc00::/7", u"fe80::/10"}));
    // Only so that "geoip:cn" loads; no real address list is shipped.
    appendBytes(out, 1, geoIp("CN", {u"1.0.1.0/24"}));
    return out;
}

QByteArray geoSiteList()
{
    // GeoSiteList { repeated GeoSite entry = 1; } GeoSite { string country_code = 1;
    // repeated Domain domain = 2; }. The tests' proxied names (*.example.net) must stay out.
    QByteArray privateSite;
    appendBytes(privateSite, 1, "PRIVATE");
    appendBytes(privateSite, 2, domain(DomainType::Full, "localhost"));
    for (const char *suffix : {"local", "localdomain", "lan", "internal", "home.arpa"})
        appendBytes(privateSite, 2, domain(DomainType::Domain, suffix));

    QByteArray cnSite;
    appendBytes(cnSite, 1, "CN");
    appendBytes(cnSite, 2, domain(DomainType::Domain, "cn.placeholder.invalid"));

    QByteArray out;
    appendBytes(out, 1, privateSite);
    appendBytes(out, 1, cnSite);
    return out;
}

bool writeFiles(const QString &folder)
{
    const auto write = [&folder](const QString &name, const QByteArray &bytes) {
        QFile file(folder + u'/' + name);
        // Only a full write counts as success. The flush pushes buffered bytes out here, so that a
        // late write error still shows in the result.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(bytes) == bytes.size() && file.flush();
    };
    // If the first file fails, the second is not attempted; a first file already written stays in
    // place when the second fails.
    return write(QStringLiteral("geoip.dat"), geoIpList())
        && write(QStringLiteral("geosite.dat"), geoSiteList());
}

} // namespace StandinGeodata

/*
 * Takes the host and port out of a link by a strict grammar, answering nullopt for whatever falls
 * outside it instead of repairing it. The authority is cut off first and then split into user
 * info, host and port, so signs in the path or query cannot shift the host. A host is tried as a
 * dotted quad, then as a DNS name. User info, path, query and fragment are checked against a
 * character table built at compile time, then dropped.
 */
#include "plain_uri.h"

#include <array>

namespace {

// Each class is a bit of its own, so a caller can join several into one mask of allowed
// characters.
enum CharClass : quint8 {
    Unreserved = 1, // A-Z a-z 0-9 - . _ ~
    SubDelim = 2, // ! $ & ' ( ) * + , ; =
    Colon = 4,
    At = 8,
    Slash = 16,
    Question = 32,
};

constexpr std::array<quint8, 128> makeClasses()
{
    // Starts at zero: a character given no class below, such as a space, "#" or "[", matches no
    // mask.
    std::array<quint8, 128> classes{};
    for (char c = 'A'; c <= 'Z'; ++c)
        classes[static_cast<std::size_t>(c)] = Unreserved;
    for (char c = 'a'; c <= 'z'; ++c)
        classes[static_cast<std::size_t>(c)] = Unreserved;
    for (char c = '0'; c <= '9'; ++c)
        classes[static_cast<std::size_t>(c)] = Unreserved;
    for (const char c : {'-', '.', '_', '~'})
        classes[static_cast<std::size_t>(c)] = Unreserved;
    for (const char c : {'!', '$', '&', '\'', '(', ')', '*', '+', ',', ';', '='})
        classes[static_cast<std::size_t>(c)] = SubDelim;
    classes[':'] = Colon;
    classes['@'] = At;
    classes['/'] = Slash;
    classes['?'] = Question;
    return classes;
}

constexpr std::array<quint8, 128> kClasses = makeClasses();

bool isHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Every character of `part` is in `allowed` or starts a "%" and two hex digits.
bool consistsOf(QStringView part, quint8 allowed)
{
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t u = part[i].unicode();
        if (u == u'%') {
            // The size test comes first, so a cut-off escape such as "%4" ends here before
            // anything past the end is read.
            if (i + 2 >= part.size() || !isHex(part[i + 1]) || !isHex(part[i + 2]))
                return false;
            i += 2;
            continue;
        }
        // The range test must precede the lookup: the table has 128 entries, and a UTF-16 unit can
        // be larger.
        if (u >= 128 || (kClasses[u] & allowed) == 0)
            return false;
    }
    return true;
}

bool isLetter(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// Labels of letters, digits and inner hyphens, 1 to 63 long, the last starting with a letter:
// no IPv4 address in any of the forms QUrl reads, and nothing it would convert.
std::optional<QString> dnsName(QStringView host)
{
    if (host.isEmpty() || host.size() > 253)
        return std::nullopt;
    // Each index is written below with a dot or a lowered character, or the function returns
    // nullopt, so no uninitialized character gets out.
    QString lowered(host.size(), Qt::Uninitialized);
    qsizetype labelStart = 0;
    // Runs one step past the last character, so the last label is closed by the same code as the
    // others.
    for (qsizetype i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == u'.') {
            const auto label = host.sliced(labelStart, i - labelStart);
            // In "a.b2" the dot at 1 closes "a" and the end at 4 closes "b2". The test for an
            // empty label also refuses a leading, doubled or trailing dot.
            if (label.isEmpty() || label.size() > 63 || label.front() == u'-'
                || label.back() == u'-' || label.startsWith(u"xn--", Qt::CaseInsensitive))
                return std::nullopt;
            if (i == host.size() && !isLetter(label.front().unicode()))
                return std::nullopt;
            if (i < host.size())
                lowered[i] = u'.';
            labelStart = i + 1;
            continue;
        }
        const char16_t u = host[i].unicode();
        if (u >= u'A' && u <= u'Z')
            lowered[i] = QChar(u + (u'a' - u'A'));
        else if (isLetter(u) || (u >= u'0' && u <= u'9') || u == u'-')
            lowered[i] = QChar(u);
        else
            return std::nullopt;
    }
    return lowered;
}

// Four decimal numbers of 0 to 255 without leading zeros: the form QUrl writes an IPv4 address
// in, so it reads back the same.
bool isDottedQuad(QStringView host)
{
    int parts = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != u'.')
            continue;
        const auto part = host.sliced(start, i - start);
        // Three digits keep the value at 999 or less. "0" alone passes, "01" does not.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == u'0'))
            return false;
        int value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        // A fifth part fails here; fewer than four fail at the final return.
        if (value > 255 || ++parts > 4)
            return false;
        start = i + 1;
    }
    return parts == 4;
}

// 0 for an absent port; nullopt for an empty one, leading zeros, or past 65535.
std::optional<int> portNumber(QStringView digits, bool present)
{
    if (!present)
        return 0;
    // Refusing a leading zero also refuses port 0, so a result of 0 means that no port was
    // written. Five digits reach 99999 at most, which fits an int before the range check below.
    if (digits.isEmpty() || digits.size() > 5 || digits.front() == u'0')
        return std::nullopt;
    int port = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        port = port * 10 + (c.unicode() - u'0');
    }
    if (port > 65535)
        return std::nullopt;
    return port;
}

} // namespace

namespace PlainUri {

std::optional<HostPort> read(QStringView link)
{
    const auto schemeEnd = link.indexOf(u"://");
    // Covers a missing separator (-1) and an empty scheme (0); front() below needs at least one
    // character.
    if (schemeEnd <= 0)
        return std::nullopt;
    const auto scheme = link.first(schemeEnd);
    if (!isLetter(scheme.front().unicode()))
        return std::nullopt;
    for (const QChar c : scheme) {
        const char16_t u = c.unicode();
        if (!isLetter(u) && !(u >= u'0' && u <= u'9') && u != u'+' && u != u'-' && u != u'.')
            return std::nullopt;
    }
    const auto rest = link.sliced(schemeEnd + 3);
    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && rest[authorityEnd] != u'/' && rest[authorityEnd] != u'?'
        && rest[authorityEnd] != u'#')
        ++authorityEnd;
    auto authority = rest.first(authorityEnd);
    const auto tail = rest.sliced(authorityEnd);

    const auto at = authority.indexOf(u'@');
    if (at >= 0) {
        // A second "@" would leave it open where the host starts, so the link is refused. Inside
        // the user info it has to be written "%40".
        if (authority.indexOf(u'@', at + 1) >= 0
            || !consistsOf(authority.first(at), Unreserved | SubDelim | Colon))
            return std::nullopt;
        authority = authority.sliced(at + 1);
    }
    // The first colon splits, so "h:1:2" fails on the port text "1:2". A bracketed IPv6 address
    // leaves a host text starting with "[", which neither host form accepts.
    const auto colon = authority.indexOf(u':');
    const auto hostText = colon >= 0 ? authority.first(colon) : authority;
    const auto host
        = isDottedQuad(hostText) ? std::optional<QString>(hostText.toString()) : dnsName(hostText);
    // The flag tells "host" from "host:": both give empty digits, but the first means no port and
    // the second is an error.
    const auto port
        = portNumber(colon >= 0 ? authority.sliced(colon + 1) : QStringView(), colon >= 0);
    if (!host || !port)
        return std::nullopt;

    // The path, the query and one fragment.
    const auto hash = tail.indexOf(u'#');
    // The fragment comes off before the query is looked for, so a "?" behind the "#" stays in the
    // fragment.
    const auto beforeHash = hash >= 0 ? tail.first(hash) : tail;
    const auto fragment = hash >= 0 ? tail.sliced(hash + 1) : QStringView();
    const auto question = beforeHash.indexOf(u'?');
    const auto path = question >= 0 ? beforeHash.first(question) : beforeHash;
    const auto query = question >= 0 ? beforeHash.sliced(question + 1) : QStringView();
    const quint8 pchar = Unreserved | SubDelim | Colon | At;
    // Since "#" belongs to no class, a second one in the fragment fails here.
    if (!consistsOf(path, pchar | Slash) || !consistsOf(query, pchar | Slash | Question)
        || !consistsOf(fragment, pchar | Slash | Question))
        return std::nullopt;
    return HostPort{std::move(*host), *port};
}

} // namespace PlainUri

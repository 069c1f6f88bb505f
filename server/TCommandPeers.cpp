/*
 * Parses a list of addresses and subnets into 16-byte networks and tests socket peers against
 * them. IPv4 entries are stored in the IPv4-mapped IPv6 form with 96 added to the prefix, so one
 * bitwise prefix comparison serves both families, while Allows still keeps each family to its own
 * nets. Parse goes on past a bad entry so that every one is reported, and any bad entry sets
 * FRefuseAll.
 */
#include "TCommandPeers.h"

#include "TIniFile.h"
#include "uUtils.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using TBytes = std::array<std::uint8_t, 16>;

// ::ffff:a.b.c.d
TBytes mappedV4(const void* V4) {
    TBytes b{};
    b[10] = 0xFF;
    b[11] = 0xFF;
    std::memcpy(b.data() + 12, V4, 4);
    return b;
}

bool isMappedV4(const TBytes& B) {
    static const std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(B.data(), prefix, sizeof(prefix)) == 0;
}

// Compares whole bytes while at least 8 prefix bits remain, then the top bits of one byte.
// Example: 20 bits check bytes 0 and 1 in full and byte 2 under mask 0xF0; 0 bits match any
// address.
bool inNet(const TBytes& Address, const TBytes& Net, int PrefixBits) {
    int bits = PrefixBits;
    for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
        const std::uint8_t mask = bits >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - bits));
        if ((Address[i] & mask) != (Net[i] & mask))
            return false;
    }
    return true;
}

} // namespace

TCommandPeers TCommandPeers::Parse(const QString& Text, QStringList* Malformed) {
    TCommandPeers peers;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    for (const QString& entry : Text.split(separators, Qt::SkipEmptyParts)) {
        const qsizetype slash = entry.indexOf(QLatin1Char('/'));
        const QString host = slash < 0 ? entry : entry.left(slash);
        TNet net;
        bool ok = false;
        bool v4 = false;
        in_addr a4{};
        in6_addr a6{};
        const QByteArray latin = host.toLatin1();
        // A colon chooses IPv6; anything else is tried as IPv4.
        if (host.contains(QLatin1Char(':'))) {
            ok = ::inet_pton(AF_INET6, latin.constData(), &a6) == 1;
            std::memcpy(net.Bytes.data(), &a6, 16);
        } else {
            // inet_pton takes dotted quads only (no "10.1", no octal or hexadecimal forms).
            ok = ::inet_pton(AF_INET, latin.constData(), &a4) == 1;
            net.Bytes = mappedV4(&a4);
            v4 = true;
        }
        const int maxBits = v4 ? 32 : 128;
        int bits = maxBits;
        // The prefix must be one to three digits and at most 32 for IPv4 or 128 for IPv6; with no
        // slash the entry is a single address with the full prefix.
        if (ok && slash >= 0) {
            const QString prefix = entry.mid(slash + 1);
            ok = digits.match(prefix).hasMatch();
            bits = ok ? prefix.toInt() : -1;
            ok = ok && bits <= maxBits;
        }
        // The address of a subnet has no bits beyond its prefix: "10.0.0.1/24" is taken for a
        // typing error, not for 10.0.0.0/24.
        if (ok) {
            net.PrefixBits = (v4 ? 96 : 0) + bits;
            TBytes masked = net.Bytes;
            for (int i = 0; i < 16; ++i) {
                const int left = net.PrefixBits - i * 8;
                const std::uint8_t mask =
                    left >= 8 ? 0xFF : (left <= 0 ? 0 : static_cast<std::uint8_t>(0xFF << (8 - left)));
                masked[i] &= mask;
            }
            ok = masked == net.Bytes;
        }
        if (!ok) {
            peers.FRefuseAll = true;
            if (Malformed)
                *Malformed << entry;
            continue;
        }
        peers.FNets.push_back(net);
    }
    return peers;
}

TCommandPeers TCommandPeers::FromIniFile(const QString& IniFile) {
    // A missing key reads as empty, which allows every peer.
    const TIniFile ini(IniFile);
    const QString text =
        ini.ReadString(QString::fromLatin1(Section()), QString::fromLatin1(Key()), QString());
    QStringList malformed;
    TCommandPeers peers = Parse(text, &malformed);
    for (const QString& entry : malformed)
        WriteErrorLog(QStringLiteral("%1: [%2] %3: \"%4\" is neither an address nor a subnet; no peer may "
                                     "send commands to a share port until it is corrected")
                          .arg(IniFile, QString::fromLatin1(Section()), QString::fromLatin1(Key()), entry));
    return peers;
}

bool TCommandPeers::Allows(const sockaddr* Peer) const {
    // The order matters: a refusing list refuses even a null peer, and an empty list allows one.
    if (FRefuseAll)
        return false;
    if (FNets.empty())
        return true;
    if (!Peer)
        return false;
    TBytes address{};
    if (Peer->sa_family == AF_INET)
        address = mappedV4(&reinterpret_cast<const sockaddr_in*>(Peer)->sin_addr);
    else if (Peer->sa_family == AF_INET6)
        std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in6*>(Peer)->sin6_addr, 16);
    else
        return false;
    const bool peerV4 = isMappedV4(address);
    // An entry written in the mapped IPv6 form (::ffff:...) with a prefix of 96 or more counts
    // here as an IPv4 net.
    for (const TNet& net : FNets) {
        // Each family matches its own: an IPv6 net such as ::/0 takes in no IPv4 peer.
        const bool netV4 = net.PrefixBits >= 96 && isMappedV4(net.Bytes);
        if (netV4 == peerV4 && inNet(address, net.Bytes, net.PrefixBits))
            return true;
    }
    return false;
}

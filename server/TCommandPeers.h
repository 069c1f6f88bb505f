#pragma once
// The addresses whose commands a share port passes on to its panel: single addresses and subnets
// in CIDR notation, IPv4 ("192.168.1.20", "10.0.0.0/24") and IPv6 ("fd00::7", "fd00::/64"). Reads
// are answered for every peer whatever the list says.
//
// An empty list lets every peer command (the behaviour of a server without the setting). A list
// with a malformed entry lets no peer command at all: a restriction that was meant but cannot be
// read must not leave the panels open.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

struct sockaddr;

class TCommandPeers {
public:
    // Every peer may command.
    TCommandPeers() = default;

    // Entries separated by commas, semicolons or blanks. Malformed receives each entry that is
    // neither an address nor a subnet; with any, the list refuses every peer.
    static TCommandPeers Parse(const QString& Text, QStringList* Malformed = nullptr);
    // Reads [SHARING] COMMANDPEERS of the ini file IniFile. A malformed entry is written to the
    // error log, naming the file and the entry.
    static TCommandPeers FromIniFile(const QString& IniFile);

    static const char* Section() { return "SHARING"; }
    static const char* Key() { return "COMMANDPEERS"; }

    // Whether the peer (an IPv4 or IPv6 socket address; an IPv4-mapped IPv6 address counts as
    // IPv4) may send commands.
    bool Allows(const sockaddr* Peer) const;
    // Whether the list restricts commands at all.
    bool Restricted() const { return FRefuseAll || !FNets.empty(); }
    bool RefusesAll() const { return FRefuseAll; }

private:
    struct TNet {
        std::array<std::uint8_t, 16> Bytes{}; // IPv4 in the IPv4-mapped IPv6 form
        int PrefixBits = 128;                 // counted over all 16 bytes
    };
    std::vector<TNet> FNets;
    bool FRefuseAll = false;
};

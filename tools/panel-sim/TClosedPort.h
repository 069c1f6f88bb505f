#pragma once

#include <QtGlobal>

// A port on 127.0.0.1 where nothing listens while this lives: bound and never listened on, so
// connections to it are refused and no other socket (of a program or test running beside this
// one) can take it meanwhile, as it could take a port bound and closed again. Port() is 0 when
// no port could be bound.
class TClosedPort {
public:
    TClosedPort();
    ~TClosedPort();
    TClosedPort(const TClosedPort&) = delete;
    TClosedPort& operator=(const TClosedPort&) = delete;
    quint16 Port() const { return FPort; }

private:
    int FSocket = -1;
    quint16 FPort = 0;
};

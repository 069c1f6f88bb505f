#pragma once
// How many client sockets the share ports of one process may hold together, so that clients can
// never take the descriptors the server needs for its own work (its connections to its panels,
// its log files).
//
// The places are the process's limit of open files less what is kept: the descriptors open when
// the account was made, a margin for what the process opens later (log files, dialogs), and what
// each part of the server keeps while it runs (a share port its own sockets, a started panel its
// connections). A share port takes a place before it accepts a connection and gives it back once
// the connection's socket is closed. Thread-safe.

#include <atomic>
#include <memory>

class TClientDescriptors {
public:
    // Descriptors kept beyond those open at the start, for what the process opens later.
    static constexpr int DefaultMargin = 64;
    // A started panel's connections at once: the poll thread's connection test, the transport's
    // probe or exchange (one at a time under its lock), a command passed on, and one to spare.
    static constexpr int PanelConnections = 4;

    TClientDescriptors(long Limit, int InUse, int Margin = DefaultMargin);
    // The account of this process: its soft limit of open files now and the descriptors it has
    // open now (its descriptor table).
    static std::shared_ptr<TClientDescriptors> ForThisProcess(int Margin = DefaultMargin);

    // Descriptors kept for the server's own work while it lives, and the client sockets a share
    // port may hold at most (its bound); given back at its end.
    class TKept {
    public:
        TKept() = default;
        TKept(std::shared_ptr<TClientDescriptors> Account, int Count, int Bound = 0);
        ~TKept();
        TKept(TKept&& Other) noexcept;
        TKept& operator=(TKept&& Other) noexcept;
        TKept(const TKept&) = delete;
        TKept& operator=(const TKept&) = delete;

    private:
        std::shared_ptr<TClientDescriptors> FAccount;
        int FCount = 0;
        int FBound = 0;
    };

    // One place for a client socket; false when none is free.
    bool Take();
    // The place of a client socket that was closed.
    void Give();

    // Client sockets the share ports may hold together now (never below 0).
    int Places() const;
    int Held() const { return FHeld.load(); }
    long Limit() const { return FLimit; }
    // The bounds of the share ports that keep descriptors now, together.
    int Bounds() const { return FBounds.load(); }
    // True the first time the places fall short of the bounds (a line for the log, once).
    bool FirstShortfall();

private:
    const long FLimit;
    const long FFixed; // open at the start, and the margin
    std::atomic<int> FKept{0};
    std::atomic<int> FHeld{0};
    std::atomic<int> FBounds{0};
    std::atomic<bool> FShortfallSeen{false};
};

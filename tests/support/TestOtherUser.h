#pragma once
// Runs part of a test as an ordinary user, where root would hide a fault (root passes over
// permissions and may give files to anyone).
//
// When the test runs as root, the part runs in a child process that has dropped to the user
// "nobody" (OrdinaryUid(), OrdinaryGid()) with the given supplementary groups; when the test runs
// as an ordinary user already, it runs in a child process as that user. What the part returns
// comes back as text. Where the part cannot run so (no child process, the user's rights cannot be
// taken, the folder cannot be reached by that user), Ran is false and Why says why: the test
// skips that case.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

#include <sys/types.h>

struct TOtherUserRun {
    bool Ran = false; // false: skipped, Why says why
    QString Why;
    QString Fault;     // the child process ended otherwise than by returning (a crash, a hang)
    QByteArray Output; // what the part returned
};

// The ordinary user's ids: nobody's when the test runs as root, else the test's own.
uid_t OrdinaryUid();
gid_t OrdinaryGid();
bool RunningAsRoot();

// Runs Part in a child process as the ordinary user, with Groups as its supplementary groups
// (only when the test runs as root), once Folder is reachable for that user.
TOtherUserRun RunAsOrdinaryUser(const QString& Folder, const std::function<QByteArray()>& Part,
                                const QList<gid_t>& Groups = {});

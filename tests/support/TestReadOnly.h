#pragma once
// A file or folder made read-only for the test's own user, restored when the test ends.
//
// The write permissions are taken away; where that does not stop this user (root passes over
// permissions), the file or folder is marked immutable as well, which stops every user. When
// neither works here (root without the right to mark files immutable, or a file system that does
// not keep the mark), Made() is false and Why() says so: the test skips that case.

#include <QString>

#include <sys/types.h>

class TReadOnlyPath {
public:
    explicit TReadOnlyPath(const QString& Path);
    ~TReadOnlyPath();
    TReadOnlyPath(const TReadOnlyPath&) = delete;
    TReadOnlyPath& operator=(const TReadOnlyPath&) = delete;

    bool Made() const { return FMade; }
    QString Why() const { return FWhy; }

private:
    QString FPath;
    mode_t FMode = 0;
    bool FHadMode = false;
    bool FImmutable = false;
    bool FMade = false;
    QString FWhy;
};

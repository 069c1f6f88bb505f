/*
 * Points the running test at a temporary folder of its own: the constructor saves
 * TAVO_PROGRAM_DIR, sets it to the folder and sets the module path to a program file inside it,
 * and the destructor restores the variable and clears the module path. The file helpers all build
 * their paths from Path(), create any missing parent folders first, and read, write, copy or draw
 * files relative to that folder.
 */
#include "TestProgramFolder.h"

#include "uUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#ifndef TAVO_TEST_DATA_DIR
#define TAVO_TEST_DATA_DIR "tests/data"
#endif

TTestProgramFolder::TTestProgramFolder(const QString& ProgramName) {
    // Whether the variable was set is kept apart from its value, so a variable that was set but
    // empty is restored as set rather than removed.
    FHadEnv = qEnvironmentVariableIsSet("TAVO_PROGRAM_DIR");
    FOldEnv = qgetenv("TAVO_PROGRAM_DIR");
    qputenv("TAVO_PROGRAM_DIR", QFile::encodeName(FDir.path()));
    // With the default name the module path becomes "<folder>/TAVOMON", so files placed beside the
    // module path land in this folder.
    SetModulePath(FDir.path() + u'/' + ProgramName);
}

TTestProgramFolder::~TTestProgramFolder() {
    if (FHadEnv)
        qputenv("TAVO_PROGRAM_DIR", FOldEnv);
    else
        qunsetenv("TAVO_PROGRAM_DIR");
    // The module path is cleared, not put back to any earlier value.
    SetModulePath(QString());
}

QString TTestProgramFolder::Path() const {
    return FDir.path() + u'/';
}

bool TTestProgramFolder::CopyFixture(const QString& Fixture, const QString& Target) const {
    const QString dest = Path() + Target;
    QDir().mkpath(QFileInfo(dest).absolutePath());
    // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
    QFile::remove(dest);
    // Owner read and write plus group read, so a copy of a read-only fixture can still be changed
    // by the test.
    return QFile::copy(TestDataPath(Fixture), dest) &&
           QFile::setPermissions(dest, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

QByteArray TTestProgramFolder::ReadFile(const QString& Name) const {
    QFile f(Path() + Name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool TTestProgramFolder::WriteFile(const QString& Name, const QByteArray& Data) const {
    const QString dest = Path() + Name;
    QDir().mkpath(QFileInfo(dest).absolutePath());
    QFile f(dest);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as a failure.
    return f.write(Data) == Data.size();
}

QString TestDataPath(const QString& Relative) {
    // The macro is pasted into the literal at compile time; the fallback is relative, which makes
    // the result depend on the working directory.
    return QStringLiteral(TAVO_TEST_DATA_DIR "/") + Relative;
}

bool TTestProgramFolder::WritePicture(const QString& Name, int W, int H, unsigned Background,
                                      unsigned Centre) const {
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(QColor::fromRgba(Background));
    QPainter p(&image);
    // The centre is the middle half in each direction: for W 100 and H 60 it is the rectangle at
    // 25,15 sized 50x30.
    p.fillRect(W / 4, H / 4, W / 2, H / 2, QColor::fromRgba(Centre));
    p.end();
    const QString path = File(Name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The format is chosen from the extension; false when it is unknown or the file cannot be
    // written.
    return image.save(path);
}

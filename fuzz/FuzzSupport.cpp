/*
 * Owns one application object and one temporary program folder for the whole fuzz process, and
 * gives file helpers that all resolve paths through that folder. Initialize must run first, since
 * ProgramFolder dereferences the folder it creates; later calls return at once. TFolderSnapshot
 * maps relative paths to bytes, and Restore compares a fresh snapshot with the stored one to
 * rewrite or delete only what differs. The remaining helpers format inputs for reports and abort
 * on a broken rule.
 */
#include "FuzzSupport.h"

#include "uUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef TAVO_TEST_DATA_DIR
#define TAVO_TEST_DATA_DIR "tests/data"
#endif

namespace TavoFuzz {

namespace {

// Both live until the process ends: Qt's own globals go before static objects would, so the
// application object is never destroyed; the folder is removed by an exit handler.
QCoreApplication* app = nullptr;
QTemporaryDir* folder = nullptr;
std::string folderPath;

void removeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folderPath, ignored);
}

} // namespace

void Initialize(int* Argc, char*** Argv, TAppKind Kind, const QString& ProgramName) {
    if (app)
        return;
    // The platform variable must be set before QGuiApplication is constructed, because Qt chooses
    // its platform plugin then.
    if (Kind == TAppKind::Gui)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps a reference to argc: it must outlive the application object, as libFuzzer's does.
    if (Kind == TAppKind::Gui)
        app = new QGuiApplication(*Argc, *Argv);
    else
        app = new QCoreApplication(*Argc, *Argv);
    folder = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tavo-fuzz-XXXXXX"));
    if (!folder->isValid()) {
        std::fprintf(stderr, "fuzz: cannot create a program folder under %s\n", qPrintable(QDir::tempPath()));
        std::abort();
    }
    // Auto-removal is off because the QTemporaryDir object is never deleted; the atexit handler
    // removes the folder instead.
    folder->setAutoRemove(false);
    folderPath = QFile::encodeName(folder->path()).toStdString();
    std::atexit(removeFolder);
    qputenv("TAVO_PROGRAM_DIR", QFile::encodeName(folder->path()));
    SetModulePath(folder->path() + u'/' + ProgramName);
    qSetMessagePattern(QString());
    // Every message except a fatal one is dropped, which keeps fuzzer output quiet; a fatal one
    // aborts, so libFuzzer records the input.
    qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext&, const QString& Message) {
        if (Type == QtFatalMsg) {
            std::fprintf(stderr, "fuzz: Qt fatal message: %s\n", qPrintable(Message));
            std::abort();
        }
    });
}

QString ProgramFolder() {
    return folder->path() + u'/';
}

bool WriteProgramFile(const QString& Name, const QByteArray& Data) {
    const QString path = ProgramFolder() + Name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Data) == Data.size();
}

QByteArray ReadProgramFile(const QString& Name) {
    QFile f(ProgramFolder() + Name);
    // A missing or unreadable file gives an empty array, the same as an empty file does.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void ResetProgramFolder(const QStringList& Keep) {
    const QDir dir(folder->path());
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        if (Keep.contains(name))
            continue;
        const QString path = dir.filePath(name);
        // A link to a folder is removed as a file, so the folder it points to is left untouched.
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

TFolderSnapshot TFolderSnapshot::Take(const QString& Folder) {
    TFolderSnapshot s;
    s.FFolder = QDir(Folder).absolutePath() + u'/';
    QDirIterator it(s.FFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QByteArray content;
        // Large files (pictures an input made) are told apart by size and time, not read.
        if (info.size() > 256 * 1024) {
            // For example, a 300 KiB file modified at time T is stored as large:307200:T, so a
            // change of size or time still shows as a difference.
            content = "large:" + QByteArray::number(info.size()) + ':' +
                      QByteArray::number(info.lastModified().toMSecsSinceEpoch());
        } else {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                content = f.readAll();
        }
        s.FFiles.insert(path.mid(s.FFolder.size()), content);
    }
    return s;
}

QStringList TFolderSnapshot::ChangedSince(const TFolderSnapshot& Before) const {
    QStringList changed;
    // A file counts as changed when it is new, or when its bytes or its large-file marker differ.
    for (auto it = FFiles.cbegin(); it != FFiles.cend(); ++it)
        if (!Before.FFiles.contains(it.key()) || Before.FFiles.value(it.key()) != it.value())
            changed << it.key();
    for (auto it = Before.FFiles.cbegin(); it != Before.FFiles.cend(); ++it)
        if (!FFiles.contains(it.key()))
            changed << it.key();
    changed.sort();
    return changed;
}

void TFolderSnapshot::Restore() const {
    const TFolderSnapshot now = Take(FFolder);
    for (const QString& path : now.ChangedSince(*this)) {
        const QString full = FFolder + path;
        // A changed path absent from the snapshot was made after it was taken, so it is deleted
        // rather than rewritten.
        if (!FFiles.contains(path)) {
            QFile::remove(full);
            continue;
        }
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile f(full);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(FFiles.value(path));
    }
    // Folders that the input made, empty now.
    QDirIterator dirs(FFolder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                      QDirIterator::Subdirectories);
    QStringList made;
    while (dirs.hasNext()) {
        const QString dir = dirs.next();
        const QString prefix = dir.mid(FFolder.size()) + u'/';
        bool known = false;
        // A folder is kept when any stored file lies below it; a folder that held only empty
        // subfolders when the snapshot was taken is removed too, since the snapshot records files
        // only.
        for (auto it = FFiles.cbegin(); it != FFiles.cend() && !known; ++it)
            known = it.key().startsWith(prefix);
        if (!known)
            made << dir;
    }
    for (const QString& dir : made)
        QDir(dir).removeRecursively();
}

QString FixturePath(const QString& Relative) {
    return QStringLiteral(TAVO_TEST_DATA_DIR "/") + Relative;
}

QByteArray ReadFixture(const QString& Relative) {
    QFile f(FixturePath(Relative));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fuzz: fixture %s is missing\n", qPrintable(FixturePath(Relative)));
        std::abort();
    }
    return f.readAll();
}

QString Shown(const QString& Text, int Max) {
    QString out;
    for (qsizetype i = 0; i < Text.size() && i < Max; ++i) {
        const ushort c = Text[i].unicode();
        if (c >= 32 && c < 127 && c != u'\\')
            out += QChar(c);
        else if (c < 256)
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(c, 4, 16, QLatin1Char('0'));
    }
    // Max counts input characters, so an escaped result can be up to six times as long before the
    // ellipsis.
    if (Text.size() > Max)
        out += QStringLiteral("...");
    return out;
}

QString Shown(const QByteArray& Bytes, int Max) {
    // Latin-1 maps each byte to the character of the same value, so every byte below 32 or above
    // 126 prints as \xNN.
    return Shown(QString::fromLatin1(Bytes), Max);
}

quint32 BigEndian(const QByteArray& Bytes, qsizetype From, int Count) {
    // Each step shifts in one byte; for bytes 01 02 with Count 2 the result is 0x0102, or 258.
    // With Count above 4, only the last four bytes remain.
    quint32 v = 0;
    for (int i = 0; i < Count; ++i)
        v = (v << 8) | static_cast<uchar>(Bytes.at(From + i));
    return v;
}

void Fail(const char* File, int Line, const char* Condition, const QString& What) {
    std::fprintf(stderr, "\n==fuzz== rule broken at %s:%d: %s\n==fuzz== %s\n", File, Line, Condition,
                 qPrintable(What));
    // Flushed first, so the report is written out before abort, which flushes no streams.
    std::fflush(stderr);
    std::abort();
}

} // namespace TavoFuzz

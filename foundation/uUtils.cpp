#include "uUtils.h"

#include "TIniFile.h"
#include "WholeFileWriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace {

bool isBlankOrControl(QChar c) {
    return c.unicode() <= 32;
}

QString trimBlanksAndControls(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlankOrControl(s[b]))
        ++b;
    while (e > b && isBlankOrControl(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// The error log and the server log share one lock; the server log reports its own failures in
// the error log while it holds the lock, hence recursive.
QRecursiveMutex& logLock() {
    static QRecursiveMutex lock;
    return lock;
}

// Opens File for appending (creating it when missing), 11 attempts 10 ms apart, and writes Line
// under an exclusive lock of the file, so other processes never interleave with it either.
// Existed tells whether the file was there before; Why receives the reason of a failure.
bool appendLine(const QString& File, const QByteArray& Line, bool* Existed, QString* Why = nullptr) {
    const QByteArray file = QFile::encodeName(File);
    if (Existed)
        *Existed = QFileInfo::exists(File);
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < 11; ++attempt) {
        fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        error = errno;
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        if (attempt < 10)
            QThread::msleep(10);
    }
    if (fd < 0) {
        if (Why)
            *Why = error == EWOULDBLOCK ? QStringLiteral("another program holds it") : SystemErrorText(error);
        return false;
    }
    const bool ok = WriteAllToDescriptor(fd, Line.constData(), Line.size(), &error);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    if (!ok && Why)
        *Why = SystemErrorText(error);
    return ok;
}

// The files whose settings could not be saved without anybody asking (said once each).
QSet<QString>& unsavedSettings() {
    static QSet<QString> files;
    return files;
}

QMutex& unsavedSettingsLock() {
    static QMutex lock;
    return lock;
}

// The place of File can be written: its folder lets this user create files, and the file, when
// it exists, is a plain file this user may write. Empty when it can; else why not.
QString placeCannotBeWritten(const QString& File) {
    const QFileInfo info(File);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    if (::access(folder.constData(), W_OK | X_OK) != 0) {
        const int error = errno;
        return QStringLiteral("its folder %1 cannot be written (%2)")
            .arg(info.absolutePath(), SystemErrorText(error));
    }
    if (!info.exists())
        return QString();
    if (!info.isFile())
        return QStringLiteral("it is not a file");
    if (::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK) != 0)
        return QStringLiteral("the file cannot be written (%1)").arg(SystemErrorText(errno));
    return QString();
}

QString logTimeStamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd HH:mm:ss"));
}

// Decimal, or hexadecimal after "$"; blanks before the number are accepted, none after it.
bool platformStrToInt(const QString& Text, qint32& Value) {
    qsizetype i = 0;
    while (i < Text.size() && Text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < Text.size() && (Text[i] == u'-' || Text[i] == u'+')) {
        negative = Text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < Text.size() && Text[i] == u'$') {
        base = 16;
        ++i;
    }
    if (i >= Text.size())
        return false;
    quint64 v = 0;
    for (; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return false;
        v = v * static_cast<quint64>(base) + static_cast<quint64>(d);
        if (v > 0xFFFFFFFFull)
            return false;
    }
    if (base == 10 && v > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return false;
    const quint32 u = static_cast<quint32>(v);
    Value = static_cast<qint32>(negative ? 0u - u : u);
    return true;
}

QMutex& pathLock() {
    static QMutex lock;
    return lock;
}

QString& modulePathOverride() {
    static QString path;
    return path;
}

// The running executable, looked up once under pathLock(): Qt fills its own cache of it on the
// first call without a lock, and the error log asks for it from any thread.
QString executablePath() {
    static QString path;
    if (path.isEmpty() && QCoreApplication::instance())
        path = QCoreApplication::applicationFilePath();
    return path;
}

std::atomic<int> g_logLevel{0};

} // namespace

QString EscapeLogText(const QString& Msg) {
    QString text;
    text.reserve(Msg.size());
    for (const QChar c : Msg) {
        const char16_t u = c.unicode();
        if (u == u'\r')
            text += QStringLiteral("{CR}");
        else if (u == u'\n')
            text += QStringLiteral("{LF}");
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            text += QStringLiteral("{U+%1}").arg(static_cast<uint>(u), 4, 16, QLatin1Char('0')).toUpper();
        else
            text += c;
    }
    return text;
}

bool IsIntegerText(const QString& Text) {
    QString t = trimBlanksAndControls(Text);
    if (t.isEmpty())
        return false;
    if (t.startsWith(u'$'))
        t.remove(0, 1);
    qsizetype i = 0;
    while (i < t.size() && (t[i] == u'-' || (t[i] >= u'0' && t[i] <= u'9')))
        ++i;
    return i == t.size();
}

bool IsHexText(const QString& Text) {
    if (trimBlanksAndControls(Text).isEmpty())
        return false;
    QString t = Text;
    if (!t.contains(u'$'))
        t.prepend(u'$');
    // Hexadecimal literal rules: optional sign, "$", one or more hex digits, nothing else,
    // value not above $FFFFFFFF.
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
        ++i;
    if (i >= t.size() || t[i] != u'$')
        return false;
    ++i;
    if (i >= t.size())
        return false;
    quint64 value = 0;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        int d;
        if (c >= u'0' && c <= u'9')
            d = c.unicode() - '0';
        else if (c >= u'a' && c <= u'f')
            d = c.unicode() - 'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c.unicode() - 'A' + 10;
        else
            return false;
        value = value * 16 + static_cast<quint64>(d);
        if (value > 0xFFFFFFFFull)
            return false;
    }
    return true;
}

QString ReplaceSubstring(const QString& Source, const QString& OldValue, const QString& NewValue) {
    if (!OldValue.isEmpty() && NewValue.contains(OldValue))
        throw std::runtime_error(
            QStringLiteral("replacement error. New String Value (%1) contain Old String Value (%2).")
                .arg(NewValue, OldValue)
                .toStdString());
    if (OldValue.isEmpty())
        return Source;
    QString text = Source;
    qsizetype pos;
    while ((pos = text.indexOf(OldValue)) >= 0)
        text.replace(pos, OldValue.size(), NewValue);
    return text;
}

QString GetProgramFolder() {
    QString folder = qEnvironmentVariable("TAVO_PROGRAM_DIR");
    if (folder.isEmpty()) {
        QMutexLocker lock(&pathLock());
        if (!modulePathOverride().isEmpty())
            folder = QFileInfo(modulePathOverride()).absolutePath();
        else if (const QString exe = executablePath(); !exe.isEmpty())
            folder = QFileInfo(exe).absolutePath();
    }
    if (folder.isEmpty())
        folder = QDir::currentPath();
    folder = QDir(folder).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString GetModulePath() {
    QString name;
    {
        QMutexLocker lock(&pathLock());
        if (!modulePathOverride().isEmpty())
            name = QFileInfo(modulePathOverride()).fileName();
        else if (const QString exe = executablePath(); !exe.isEmpty())
            name = QFileInfo(exe).fileName();
    }
    if (name.isEmpty())
        name = QStringLiteral("program");
    return GetProgramFolder() + name;
}

void SetModulePath(const QString& Path) {
    QMutexLocker lock(&pathLock());
    modulePathOverride() = Path;
}

QString ChangeFileExt(const QString& Path, const QString& Ext) {
    const qsizetype slash = Path.lastIndexOf(u'/');
    const qsizetype dot = Path.lastIndexOf(u'.');
    if (dot > slash && dot >= 0)
        return Path.left(dot) + Ext;
    return Path + Ext;
}

QString GetIniFileName() {
    return ChangeFileExt(GetModulePath(), QStringLiteral(".ini"));
}

QString GetCommonIniFileName() {
    return GetProgramFolder() + QStringLiteral("common.ini");
}

QString ProgramRelativePath(const QString& Path) {
    QString p = Path;
    p.replace(u'\\', u'/');
    if (QDir::isAbsolutePath(p))
        return QDir::cleanPath(p);
    return QDir::cleanPath(GetProgramFolder() + p);
}

void WriteErrorLog(const QString& Msg) {
    try {
        QMutexLocker lock(&logLock());
        const QString file = ChangeFileExt(GetIniFileName(), QStringLiteral(".err"));
        const QString line = QStringLiteral("%1: %2").arg(logTimeStamp(), EscapeLogText(Msg));
        QString why;
        if (!appendLine(file, (line + QStringLiteral("\r\n")).toUtf8(), nullptr, &why)) {
            // A full disk (or a log held by another program) never swallows a line: it goes to
            // the program's standard error, with where it should have gone and why not.
            const QByteArray text =
                QStringLiteral("%1 cannot take this line (%2): %3\n").arg(file, why, line).toLocal8Bit();
            std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
            std::fflush(stderr);
        }
    } catch (...) {
    }
}

void LogUnsavedSettings(const QString& File, const QString& Text) {
    {
        QMutexLocker lock(&unsavedSettingsLock());
        if (unsavedSettings().contains(File))
            return;
        unsavedSettings().insert(File);
    }
    WriteErrorLog(Text);
}

void SettingsSaved(const QString& File) {
    QMutexLocker lock(&unsavedSettingsLock());
    unsavedSettings().remove(File);
}

bool IsLogLevelOn(int Level) {
    return Level >= LogLevel();
}

void WriteLogLine(int Level, const QString& Text) {
    if (!IsLogLevelOn(Level))
        return;
    try {
        QMutexLocker lock(&logLock());
        const QString file = ChangeFileExt(GetIniFileName(), QStringLiteral(".log"));
        bool existed = false;
        if (!appendLine(file, QStringLiteral("%1 : %2\r\n").arg(logTimeStamp(), EscapeLogText(Text)).toUtf8(),
                        &existed))
            WriteErrorLog((existed ? QStringLiteral("Can't append string(%1) into file (%2)")
                                   : QStringLiteral("Can't rewrite string(%1) into file (%2)"))
                              .arg(Text, file));
    } catch (...) {
    }
}

bool IsValidIPAddress(const QString& Text) {
    QString rest = Text;
    auto partOk = [](const QString& Part) {
        if (!IsIntegerText(Part))
            return false;
        qint32 value = 0;
        // A part that passes the loose check but does not convert (1-2, "1 ") is no address.
        return platformStrToInt(Part, value) && value >= 0 && value <= 254;
    };
    for (int part = 0; part < 3; ++part) {
        const qsizetype dot = rest.indexOf(u'.');
        if (dot < 0)
            return false;
        if (!partOk(rest.left(dot)))
            return false;
        rest.remove(0, dot + 1);
    }
    return partOk(rest);
}

qint32 HexTextToInt(const QString& Text) {
    QString t = Text;
    if (!t.contains(u'$'))
        t.prepend(u'$');
    qint32 value = 0;
    if (!IsHexText(t) || !platformStrToInt(t, value))
        throw std::invalid_argument(
            QStringLiteral("'%1' is not a valid integer value").arg(Text).toStdString());
    return value;
}

int LogLevel() {
    return g_logLevel.load();
}

bool InitLogLevel(QString* Error) {
    TIniFile ini(GetIniFileName());
    const int level = ini.ReadInteger(QStringLiteral("LOGGING"), QStringLiteral("LOGLEVEL"), 0);
    g_logLevel = level;
    // A folder where the program may not create its files is no place to run in.
    if (const QString why = placeCannotBeWritten(ini.FileName()); !why.isEmpty()) {
        if (Error)
            *Error = QStringLiteral("%1 cannot be written: %2").arg(ini.FileName(), why);
        return false;
    }
    // The key is written back only when the file does not hold it as it is: a start that changes
    // nothing writes nothing (and so never fails on a full disk).
    const QString text = QString::number(level);
    if (ini.ValueExists(QStringLiteral("LOGGING"), QStringLiteral("LOGLEVEL")) &&
        ini.ReadString(QStringLiteral("LOGGING"), QStringLiteral("LOGLEVEL"), QString()) == text)
        return true;
    ini.WriteInteger(QStringLiteral("LOGGING"), QStringLiteral("LOGLEVEL"), level);
    QString reason;
    if (ini.UpdateFile(&reason)) {
        SettingsSaved(ini.FileName());
        return true;
    }
    // A full disk never stops a program: it runs with the level read, and says so once.
    LogUnsavedSettings(ini.FileName(), QStringLiteral("Settings not saved to %1 (the program goes on without "
                                                      "them): %2")
                                           .arg(ini.FileName(), reason));
    return true;
}

namespace {
// Counts the events the main thread hands out while it is installed (it sees them first).
class TEventCounter : public QObject {
public:
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override {
        ++Count;
        return false;
    }
};
} // namespace

bool PumpOneMessage() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread())
        return false;
    // True only when something was handled, so "while (PumpOneMessage())" ends once the queue is
    // empty.
    TEventCounter counter;
    app->installEventFilter(&counter);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    app->removeEventFilter(&counter);
    return counter.Count > 0;
}

void ProcessPendingMessages() {
    if (QCoreApplication::instance() && QCoreApplication::instance()->thread() == QThread::currentThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void DelayWithMessages(int Count) {
    for (int i = 0; i < Count; ++i) {
        ProcessPendingMessages();
        QThread::msleep(1);
    }
}

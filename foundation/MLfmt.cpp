#include "MLfmt.h"

#include "TIniFile.h"
#include "uUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <memory>

#include <sys/stat.h>

namespace {

QMutex& languageLock() {
    static QMutex lock;
    return lock;
}

QString& languageFile() {
    static QString name;
    return name;
}

const QString kLF = QStringLiteral("{LF}");
const QString kCR = QStringLiteral("{CR}");
const QString kEQ = QStringLiteral("{EQ}");
const QString kLB = QStringLiteral("{LB}");
const QString kSC = QStringLiteral("{SC}");
const QString kSP = QStringLiteral("{SP}");

} // namespace

void SetLanguageFile(const QString& Path) {
    QString chosen;
    try {
        QString p = Path;
        p.replace(u'\\', u'/');
        const qsizetype slash = p.lastIndexOf(u'/');
        if (slash > 0 || (slash == 0 && p.size() > 1)) {
            const QString folder = ProgramRelativePath(p.left(slash == 0 ? 1 : slash));
            if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
                chosen = Path;
        }
    } catch (...) {
        chosen.clear();
    }
    if (chosen.isEmpty())
        chosen = ChangeFileExt(GetModulePath(), QStringLiteral(".lng"));
    SetLanguageFileName(chosen);
}

QString LanguageFileName() {
    QMutexLocker lock(&languageLock());
    return languageFile();
}

void SetLanguageFileName(const QString& FileName) {
    QMutexLocker lock(&languageLock());
    languageFile() = FileName;
}

QString LanguageFolderName(const QString& LanguageName) {
    QString name = LanguageName.trimmed();
    name.replace(u'\\', u'/');
    while (name.endsWith(u'/'))
        name.chop(1);
    const QString clean = QDir::cleanPath(QStringLiteral("language/") + name);
    if (name.isEmpty() ||
        !(clean == QStringLiteral("language") || clean.startsWith(QStringLiteral("language/"))))
        name = QStringLiteral(".");
    return name;
}

QString LanguageFilePathFor(const QString& LanguageName) {
    const QString program = QFileInfo(GetModulePath()).fileName();
    return QStringLiteral("language/") + LanguageFolderName(LanguageName) + u'/' +
           ChangeFileExt(program, QStringLiteral(".lng"));
}

bool SetStartupLanguage() {
    if (!QFileInfo(GetProgramFolder() + QStringLiteral("language")).isDir())
        return false;
    const TIniFile common(GetCommonIniFileName());
    SetLanguageFile(LanguageFilePathFor(
        common.ReadString(QStringLiteral("PATHS"), QStringLiteral("LANGUAGE"), QStringLiteral("."))));
    return true;
}

QString MessageCatalogueFileName() {
    const QString lng = LanguageFileName().trimmed();
    if (lng.isEmpty())
        return {};
    return ChangeFileExt(ProgramRelativePath(lng), QStringLiteral(".msg"));
}

namespace {

// A blank or control character at either end of a key: the ini trims those from its lines.
bool trimmedByIni(QChar C) {
    return C.unicode() <= 32;
}

QString endEscape(QChar C) {
    if (C == u' ')
        return kSP;
    return QStringLiteral("{C%1}").arg(C.unicode(), 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString EncodeCatalogueKey(const QString& Text) {
    // The "{" of the escapes never holds the characters replaced here, so the replacements
    // cannot loop; a literal escape text in a message is decoded like the system always did.
    QString key = ReplaceSubstring(Text, QStringLiteral("\n"), kLF);
    key = ReplaceSubstring(key, QStringLiteral("\r"), kCR);
    key = ReplaceSubstring(key, QStringLiteral("="), kEQ);
    qsizetype lead = 0;
    while (lead < key.size() && trimmedByIni(key[lead]))
        ++lead;
    qsizetype trail = 0;
    while (trail < key.size() - lead && trimmedByIni(key[key.size() - 1 - trail]))
        ++trail;
    if (lead > 0 || trail > 0) {
        QString out;
        for (qsizetype i = 0; i < lead; ++i)
            out += endEscape(key[i]);
        out += key.mid(lead, key.size() - lead - trail);
        for (qsizetype i = key.size() - trail; i < key.size(); ++i)
            out += endEscape(key[i]);
        key = out;
    }
    if (key.startsWith(u'['))
        key = kLB + key.mid(1);
    else if (key.startsWith(u';'))
        key = kSC + key.mid(1);
    return key;
}

QString DecodeCatalogueText(const QString& Text) {
    QString t = Text;
    t.replace(kLF, QStringLiteral("\n"));
    t.replace(kCR, QStringLiteral("\r"));
    t.replace(kEQ, QStringLiteral("="));
    t.replace(kLB, QStringLiteral("["));
    t.replace(kSC, QStringLiteral(";"));
    t.replace(kSP, QStringLiteral(" "));
    // {C09} and the like: a control character at an end of the text.
    static const QRegularExpression control(QStringLiteral("\\{C([01][0-9A-F])\\}"));
    if (t.contains(QLatin1String("{C"))) {
        QString out;
        qsizetype from = 0;
        for (QRegularExpressionMatchIterator it = control.globalMatch(t); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += t.mid(from, m.capturedStart() - from);
            out += QChar(m.captured(1).toUShort(nullptr, 16));
            from = m.capturedEnd();
        }
        t = out + t.mid(from);
    }
    return t;
}

namespace {

// The catalogue last read, kept while its file stays as it was (same size and time of change), so
// that a lookup does not read the whole file again. Guarded by the language lock.
struct TCatalogueCache {
    QString File;
    qint64 Size = -1;
    qint64 ModifiedNs = 0;
    std::unique_ptr<TIniFile> Ini;
};

// Size and time of change of a file (-1 and 0 when it does not exist): one system call, no time
// zone conversion, since every lookup asks.
void fileStamp(const QString& File, qint64& Size, qint64& ModifiedNs) {
    struct stat st {};
    if (::stat(QFile::encodeName(File).constData(), &st) != 0) {
        Size = -1;
        ModifiedNs = 0;
        return;
    }
    Size = static_cast<qint64>(st.st_size);
    ModifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

TCatalogueCache& catalogueCache() {
    static TCatalogueCache cache;
    return cache;
}

TIniFile& cachedCatalogue(const QString& File) {
    TCatalogueCache& c = catalogueCache();
    qint64 size = -1, modified = 0;
    fileStamp(File, size, modified);
    if (!c.Ini || c.File != File || c.Size != size || c.ModifiedNs != modified) {
        c.Ini = std::make_unique<TIniFile>(File, TIniFile::Encoding::Utf16);
        c.File = File;
        c.Size = size;
        c.ModifiedNs = modified;
    }
    return *c.Ini;
}

// After a write of the cached catalogue: its new stamp, or (failed) read it again next time.
void catalogueWritten(const QString& File, bool Written) {
    TCatalogueCache& c = catalogueCache();
    if (!Written || c.File != File) {
        c.Ini.reset();
        return;
    }
    fileStamp(File, c.Size, c.ModifiedNs);
}

} // namespace

QString GetLocalizedMessage(const QString& Text, const QString& Section) {
    // An empty text has no key an ini line can hold: it would be added again at every lookup.
    if (Text.isEmpty() || LanguageFileName().trimmed().isEmpty())
        return Text;
    try {
        const QString key = EncodeCatalogueKey(Text);
        const QString file = MessageCatalogueFileName();
        if (file.isEmpty())
            return Text;
        // One lock for the read-modify-write of the catalogue: two threads adding texts at once
        // must not lose either.
        QMutexLocker lock(&languageLock());
        TIniFile& catalogue = cachedCatalogue(file);
        if (catalogue.ValueExists(Section, key))
            return DecodeCatalogueText(catalogue.ReadString(Section, key, key));
        catalogue.WriteString(Section, key, key);
        QString error;
        const bool written = catalogue.UpdateFile(&error);
        catalogueWritten(file, written);
        lock.unlock();
        // Nobody asked for this write: a failure is said once, until the catalogue is written again.
        if (written)
            SettingsSaved(file);
        else
            LogUnsavedSettings(file,
                               QStringLiteral("Message catalogue %1 cannot be written: %2").arg(file, error));
        return Text;
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("Message lookup failed: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        WriteErrorLog(QStringLiteral("Message lookup failed"));
    }
    return Text;
}

QString GetVersionSuffix() {
    return QString::asprintf(" - %d.%2.2d", 1, 10);
}

QString CaptionWithVersion(const QString& Caption) {
    const QString suffix = GetVersionSuffix();
    if (Caption.endsWith(suffix))
        return Caption;
    return Caption + u' ' + suffix;
}

QString CaptionWithoutVersion(const QString& Caption) {
    const QString suffix = GetVersionSuffix();
    const qsizetype at = Caption.indexOf(suffix);
    if (at < 0)
        return Caption;
    QString c = Caption;
    c.remove(at, suffix.size());
    if (at > 0 && at == c.size() && c.endsWith(u' '))
        c.chop(1);
    return c;
}

QString ComponentSectionName(const QString& ComponentName) {
    const qsizetype us = ComponentName.indexOf(u'_');
    return us < 0 ? ComponentName : ComponentName.left(us);
}

#include "TIniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Blanks and control characters at both ends are not significant in an ini line; other white
// space (a no-break space, an ideographic space) is part of the text.
QString trimIni(const QString& Text) {
    qsizetype b = 0, e = Text.size();
    while (b < e && Text[b].unicode() <= 32)
        ++b;
    while (e > b && Text[e - 1].unicode() <= 32)
        --e;
    return Text.mid(b, e - b);
}

} // namespace

TIniFile::TIniFile(const QString& FileName, Encoding Enc) : FFileName(FileName), FEncoding(Enc) {
    QFile f(FileName);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        FLoaded = false;
        return;
    }
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        FLoaded = false;
        return;
    }
    QString text;
    // A file that holds UTF-16 stays UTF-16 when it is written back.
    if (data.startsWith("\xFF\xFE")) {
        text = QStringDecoder(QStringDecoder::Utf16LE)(data.mid(2));
        FEncoding = Encoding::Utf16;
    } else if (data.startsWith("\xFE\xFF")) {
        text = QStringDecoder(QStringDecoder::Utf16BE)(data.mid(2));
        FEncoding = Encoding::Utf16;
    } else if (data.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(data.mid(3));
    } else if (FEncoding == Encoding::Utf16 && data.size() >= 2 && data.size() % 2 == 0 && data[1] == '\0') {
        text = QStringDecoder(QStringDecoder::Utf16LE)(data);
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8(data);
        if (utf8.hasError())
            text = QString::fromLatin1(data);
    }
    parse(text);
}

void TIniFile::parse(const QString& Text) {
    QString t = Text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    const QStringList lines = t.split(u'\n');
    Section* current = nullptr;
    for (const QString& line : lines) {
        const QString trimmed = trimIni(line);
        if (trimmed.startsWith(u'[')) {
            qsizetype close = trimmed.lastIndexOf(u']');
            QString name = close > 0 ? trimmed.mid(1, close - 1) : trimmed.mid(1);
            name = trimIni(name);
            current = findSection(name);
            if (!current) {
                FSections.push_back(Section{name, {}});
                current = &FSections.back();
            }
            continue;
        }
        if (!current)
            continue; // lines before the first section are ignored
        if (trimmed.isEmpty())
            continue;
        Entry e;
        const qsizetype eq = line.indexOf(u'=');
        if (trimmed.startsWith(u';') || eq < 0) {
            e.Raw = line;
        } else {
            e.Key = trimIni(line.left(eq));
            e.Value = trimIni(line.mid(eq + 1));
            if (e.Key.isEmpty())
                e.Raw = line;
        }
        current->Entries.push_back(e);
    }
}

const TIniFile::Section* TIniFile::findSection(const QString& Name) const {
    for (const Section& s : FSections)
        if (s.Name.compare(Name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

TIniFile::Section* TIniFile::findSection(const QString& Name) {
    return const_cast<Section*>(static_cast<const TIniFile*>(this)->findSection(Name));
}

const TIniFile::Entry* TIniFile::findEntry(const QString& Section, const QString& Key) const {
    const auto* s = findSection(Section);
    if (!s)
        return nullptr;
    const QString k = trimIni(Key);
    for (const Entry& e : s->Entries)
        if (!e.Key.isEmpty() && e.Key.compare(k, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

bool TIniFile::SectionExists(const QString& Section) const {
    return findSection(Section) != nullptr;
}

bool TIniFile::ValueExists(const QString& Section, const QString& Key) const {
    return findEntry(Section, Key) != nullptr;
}

QString TIniFile::ReadString(const QString& Section, const QString& Key, const QString& Default) const {
    const Entry* e = findEntry(Section, Key);
    return e ? e->Value : Default;
}

int TIniFile::ReadInteger(const QString& Section, const QString& Key, int Default) const {
    const Entry* e = findEntry(Section, Key);
    if (!e)
        return Default;
    QString v = trimIni(e->Value);
    bool ok = false;
    int result = 0;
    if (v.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        result = static_cast<int>(v.mid(2).toUInt(&ok, 16));
    else if (v.startsWith(u'$'))
        result = static_cast<int>(v.mid(1).toUInt(&ok, 16));
    else
        result = v.toInt(&ok, 10);
    return ok ? result : Default;
}

bool TIniFile::ReadBool(const QString& Section, const QString& Key, bool Default) const {
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& Section, const QString& Key, const QString& Value) {
    auto* s = findSection(Section);
    if (!s) {
        FSections.push_back(TIniFile::Section{trimIni(Section), {}});
        s = &FSections.back();
    }
    const QString k = trimIni(Key);
    for (Entry& e : s->Entries) {
        if (!e.Key.isEmpty() && e.Key.compare(k, Qt::CaseInsensitive) == 0) {
            e.Value = Value;
            return;
        }
    }
    s->Entries.push_back(Entry{k, Value, {}});
}

void TIniFile::WriteInteger(const QString& Section, const QString& Key, int Value) {
    WriteString(Section, Key, QString::number(Value));
}

void TIniFile::WriteBool(const QString& Section, const QString& Key, bool Value) {
    WriteString(Section, Key, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString& Section, const QString& Key) {
    auto* s = findSection(Section);
    if (!s)
        return;
    const QString k = trimIni(Key);
    std::erase_if(s->Entries, [&](const Entry& e) {
        return !e.Key.isEmpty() && e.Key.compare(k, Qt::CaseInsensitive) == 0;
    });
}

void TIniFile::EraseSection(const QString& Section) {
    std::erase_if(FSections, [&](const TIniFile::Section& s) {
        return s.Name.compare(Section, Qt::CaseInsensitive) == 0;
    });
}

QStringList TIniFile::ReadSections() const {
    QStringList out;
    for (const Section& s : FSections)
        out << s.Name;
    return out;
}

QStringList TIniFile::ReadSection(const QString& Section) const {
    QStringList out;
    if (const auto* s = findSection(Section))
        for (const Entry& e : s->Entries)
            if (!e.Key.isEmpty())
                out << e.Key;
    return out;
}

bool TIniFile::UpdateFile(QString* Error) const {
    // A file that was there but could not be read is never replaced by what little we know of it.
    if (!FLoaded) {
        if (Error)
            *Error = QStringLiteral("the file could not be read");
        return false;
    }
    QString text;
    for (const Section& s : FSections) {
        text += u'[' + s.Name + QStringLiteral("]\r\n");
        for (const Entry& e : s.Entries) {
            if (e.Key.isEmpty())
                text += e.Raw + QStringLiteral("\r\n");
            else
                text += e.Key + u'=' + e.Value + QStringLiteral("\r\n");
        }
        text += QStringLiteral("\r\n");
    }
    QByteArray data;
    if (FEncoding == Encoding::Utf16) {
        data = QByteArray("\xFF\xFE", 2);
        data += QStringEncoder(QStringEncoder::Utf16LE)(text);
    } else {
        data = text.toUtf8();
    }
    QSaveFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly)) {
        if (Error)
            *Error = f.errorString();
        return false;
    }
    f.write(data);
    if (!f.commit()) {
        if (Error)
            *Error = f.errorString();
        return false;
    }
    return true;
}

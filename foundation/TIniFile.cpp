#include "TIniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include "TFileUpdateLock.h"
#include "WholeFileWriter.h"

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

// How long an update waits for another program that updates the same file.
constexpr int LockWaitMs = 5000;

} // namespace

TIniFile::TIniFile(const QString& FileName, Encoding Enc) : FFileName(FileName), FEncoding(Enc) {
    FCodec = Enc == Encoding::Utf16 ? TextCodec::Utf16LeBom : TextCodec::Utf8;
    clear();
    QByteArray data;
    bool exists = false;
    if (!readFile(&data, &exists)) {
        FLoaded = false;
        return;
    }
    if (exists)
        parse(data);
}

bool TIniFile::readFile(QByteArray* Data, bool* Exists) const {
    Data->clear();
    QFile f(FFileName);
    *Exists = f.exists();
    if (!*Exists)
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *Data = f.readAll();
    return f.error() == QFileDevice::NoError;
}

// How a language file or catalogue without a byte order mark is recognised as UTF-16 LE: its
// second byte is NUL (whatever its length: a stray last byte does not turn it into 8-bit text).
// No text file of 8-bit or UTF-8 characters has a NUL as its second character; the writer keeps
// the rule by never writing such bytes without a mark (encode()).
bool TIniFile::readsAsUtf16WithoutBom(const QByteArray& Data) const {
    return FEncoding == Encoding::Utf16 && Data.size() >= 2 && Data[1] == '\0';
}

QString TIniFile::decode(const QByteArray& Data) {
    if (Data.startsWith("\xFF\xFE")) {
        FCodec = TextCodec::Utf16LeBom;
        return QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless)(Data.mid(2));
    }
    if (Data.startsWith("\xFE\xFF")) {
        FCodec = TextCodec::Utf16BeBom;
        return QStringDecoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless)(Data.mid(2));
    }
    if (Data.startsWith("\xEF\xBB\xBF")) {
        FCodec = TextCodec::Utf8Bom;
        return QString::fromUtf8(Data.mid(3));
    }
    if (readsAsUtf16WithoutBom(Data)) {
        // Written back with a byte order mark. A last odd byte reads as U+FFFD, as it is written.
        FCodec = TextCodec::Utf16LeBom;
        return QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless)(Data);
    }
    // Stateless: a sequence cut short by the end of the file is an error here (a stateful
    // decoder would keep its bytes for input that never comes, and they would be lost).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(Data);
    if (!utf8.hasError()) {
        FCodec = TextCodec::Utf8;
        return text;
    }
    // 8-bit text in some code page: every byte is kept as it is when the file is written back.
    FCodec = TextCodec::Latin1;
    return QString::fromLatin1(Data);
}

bool TIniFile::encode(const QString& Text, QByteArray* Data, QString* Error) const {
    switch (FCodec) {
    case TextCodec::Utf16LeBom:
        *Data = QByteArray("\xFF\xFE", 2) + QStringEncoder(QStringEncoder::Utf16LE)(Text);
        return true;
    case TextCodec::Utf16BeBom:
        *Data = QByteArray("\xFE\xFF", 2) + QStringEncoder(QStringEncoder::Utf16BE)(Text);
        return true;
    case TextCodec::Utf8Bom:
        *Data = QByteArray("\xEF\xBB\xBF") + Text.toUtf8();
        return true;
    case TextCodec::Utf8:
        *Data = Text.toUtf8();
        break;
    case TextCodec::Latin1:
        for (const QChar c : Text)
            if (c.unicode() > 0xFF) {
                if (Error)
                    *Error = QStringLiteral("the text holds characters that the file's 8-bit encoding "
                                            "cannot hold");
                return false;
            }
        *Data = Text.toLatin1();
        break;
    }
    // Text without a mark that the next reading would take for UTF-16 (a NUL as its second
    // character) is written as UTF-16 with a mark instead: its text reads back unchanged.
    if (readsAsUtf16WithoutBom(*Data))
        *Data = QByteArray("\xFF\xFE", 2) + QStringEncoder(QStringEncoder::Utf16LE)(Text);
    return true;
}

void TIniFile::clear() {
    // The lines before the first section are always there, as a section without a header.
    FSections.clear();
    FSections.push_back(Section{QString(), false, {}, {}});
}

void TIniFile::parse(const QByteArray& Data) {
    clear();
    const QString text = decode(Data);
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        Line line;
        line.Text = text.mid(pos, end - pos);
        if (end < text.size()) {
            const bool crlf = text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n';
            line.End = text.mid(end, crlf ? 2 : 1);
        }
        pos = end + line.End.size();
        const QString trimmed = trimIni(line.Text);
        if (trimmed.startsWith(u'[')) {
            const qsizetype close = trimmed.lastIndexOf(u']');
            const QString name = trimIni(close > 0 ? trimmed.mid(1, close - 1) : trimmed.mid(1));
            FSections.push_back(Section{name, true, line, {}});
            continue;
        }
        const qsizetype eq = line.Text.indexOf(u'=');
        if (FSections.back().HasHeader && !trimmed.isEmpty() && !trimmed.startsWith(u';') && eq >= 0) {
            line.Key = trimIni(line.Text.left(eq));
            line.Value = trimIni(line.Text.mid(eq + 1));
        }
        FSections.back().Lines.push_back(line);
    }
}

QString TIniFile::newLineEnd() const {
    for (const Section& s : FSections) {
        if (s.HasHeader && !s.Header.End.isEmpty())
            return s.Header.End;
        for (const Line& l : s.Lines)
            if (!l.End.isEmpty())
                return l.End;
    }
    return QStringLiteral("\r\n");
}

QString TIniFile::render() const {
    QString text;
    for (const Section& s : FSections) {
        if (s.HasHeader)
            text += s.Header.Text + s.Header.End;
        for (const Line& l : s.Lines)
            text += l.Text + l.End;
    }
    return text;
}

// Sections with the same name (a file may hold one twice) are taken as the first of them, as
// the readers do.
const TIniFile::Section* TIniFile::findSection(const QString& Name) const {
    const QString name = trimIni(Name);
    for (const Section& s : FSections)
        if (s.HasHeader && s.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

TIniFile::Section* TIniFile::findSection(const QString& Name) {
    return const_cast<Section*>(static_cast<const TIniFile*>(this)->findSection(Name));
}

const TIniFile::Line* TIniFile::findEntry(const QString& Section, const QString& Key) const {
    const auto* s = findSection(Section);
    if (!s)
        return nullptr;
    const QString k = trimIni(Key);
    for (const Line& l : s->Lines)
        if (!l.Key.isEmpty() && l.Key.compare(k, Qt::CaseInsensitive) == 0)
            return &l;
    return nullptr;
}

bool TIniFile::SectionExists(const QString& Section) const {
    return findSection(Section) != nullptr;
}

bool TIniFile::ValueExists(const QString& Section, const QString& Key) const {
    return findEntry(Section, Key) != nullptr;
}

QString TIniFile::ReadString(const QString& Section, const QString& Key, const QString& Default) const {
    const Line* e = findEntry(Section, Key);
    return e ? e->Value : Default;
}

int TIniFile::ReadInteger(const QString& Section, const QString& Key, int Default) const {
    const Line* e = findEntry(Section, Key);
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

void TIniFile::apply(const Edit& E) {
    switch (E.What) {
    case Edit::Write: {
        const QString key = trimIni(E.Key);
        auto* s = findSection(E.Section);
        if (!s) {
            // A new section at the end, after a blank line when the file has text.
            const QString nl = newLineEnd();
            Section& last = FSections.back();
            Line* tail = !last.Lines.empty() ? &last.Lines.back() : last.HasHeader ? &last.Header : nullptr;
            if (tail) {
                if (tail->End.isEmpty())
                    tail->End = nl;
                if (!trimIni(tail->Text).isEmpty() || tail == &last.Header)
                    last.Lines.push_back(Line{QString(), nl, {}, {}});
            }
            FSections.push_back(
                Section{trimIni(E.Section), true, Line{u'[' + trimIni(E.Section) + u']', nl, {}, {}}, {}});
            s = &FSections.back();
        }
        for (Line& l : s->Lines) {
            if (!l.Key.isEmpty() && l.Key.compare(key, Qt::CaseInsensitive) == 0) {
                // The key's own line changes; what stands before the value (the key as written,
                // the blanks around "=") stays.
                qsizetype start = l.Text.indexOf(u'=') + 1;
                while (start < l.Text.size() && (l.Text[start] == u' ' || l.Text[start] == u'\t'))
                    ++start;
                l.Text = l.Text.left(start) + E.Value;
                l.Value = trimIni(E.Value);
                return;
            }
        }
        // A new key after the section's last key (comments and blank lines further down may
        // belong to the next section), right after the header when it has none.
        size_t at = 0;
        for (size_t i = 0; i < s->Lines.size(); ++i)
            if (!s->Lines[i].Key.isEmpty())
                at = i + 1;
        const QString nl = newLineEnd();
        Line* before = at > 0 ? &s->Lines[at - 1] : &s->Header;
        if (before->End.isEmpty())
            before->End = nl;
        s->Lines.insert(s->Lines.begin() + static_cast<qsizetype>(at),
                        Line{key + u'=' + E.Value, nl, key, trimIni(E.Value)});
        return;
    }
    case Edit::DeleteKey: {
        auto* s = findSection(E.Section);
        if (!s)
            return;
        const QString k = trimIni(E.Key);
        std::erase_if(s->Lines, [&](const Line& l) {
            return !l.Key.isEmpty() && l.Key.compare(k, Qt::CaseInsensitive) == 0;
        });
        return;
    }
    case Edit::EraseSection:
        std::erase_if(FSections, [&](const Section& s) {
            return s.HasHeader && s.Name.compare(trimIni(E.Section), Qt::CaseInsensitive) == 0;
        });
        return;
    }
}

void TIniFile::WriteString(const QString& Section, const QString& Key, const QString& Value) {
    FEdits.push_back(Edit{Edit::Write, Section, Key, Value});
    apply(FEdits.back());
}

void TIniFile::WriteInteger(const QString& Section, const QString& Key, int Value) {
    WriteString(Section, Key, QString::number(Value));
}

void TIniFile::WriteBool(const QString& Section, const QString& Key, bool Value) {
    WriteString(Section, Key, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString& Section, const QString& Key) {
    FEdits.push_back(Edit{Edit::DeleteKey, Section, Key, {}});
    apply(FEdits.back());
}

void TIniFile::EraseSection(const QString& Section) {
    FEdits.push_back(Edit{Edit::EraseSection, Section, {}, {}});
    apply(FEdits.back());
}

QStringList TIniFile::ReadSections() const {
    QStringList out;
    for (const Section& s : FSections)
        if (s.HasHeader)
            out << s.Name;
    return out;
}

QStringList TIniFile::ReadSection(const QString& Section) const {
    QStringList out;
    if (const auto* s = findSection(Section))
        for (const Line& l : s->Lines)
            if (!l.Key.isEmpty())
                out << l.Key;
    return out;
}

bool TIniFile::UpdateFile(QString* Error) {
    auto fail = [Error](const QString& Why) {
        if (Error)
            *Error = Why;
        return false;
    };
    // A file that was there but could not be read is never replaced by what little we know of it.
    if (!FLoaded)
        return fail(QStringLiteral("the file could not be read"));

    // One writer at a time: the file is read again under the lock and the edits are applied to
    // what is there now, so keys written meanwhile by another program stay.
    TFileUpdateLock lock(FFileName);
    int lockErr = 0;
    switch (lock.Lock(LockWaitMs, &lockErr)) {
    case TFileUpdateLock::Locked:
        break;
    case TFileUpdateLock::HeldByOther:
        return fail(QStringLiteral("another program holds the lock %1").arg(lock.FileName()));
    case TFileUpdateLock::Failed:
        // The system's reason first (a full disk, a folder this user may not write): the lock is
        // only where it showed.
        return fail(QStringLiteral("\"%1\" not written: %2 (its lock \"%3\" cannot be made)")
                        .arg(FFileName, SystemErrorText(lockErr), lock.FileName()));
    }
    QByteArray before;
    bool exists = false;
    if (!readFile(&before, &exists))
        return fail(QStringLiteral("the file could not be read"));
    TIniFile fresh(*this);
    fresh.clear();
    fresh.FCodec = FEncoding == Encoding::Utf16 ? TextCodec::Utf16LeBom : TextCodec::Utf8;
    if (exists)
        fresh.parse(before);
    for (const Edit& e : FEdits)
        fresh.apply(e);
    fresh.FEdits.clear();

    QByteArray data;
    QString reason;
    if (!fresh.encode(fresh.render(), &data, &reason))
        return fail(reason);
    if ((!exists || data != before) && !WriteWholeFile(FFileName, data, &reason))
        return fail(reason);
    *this = std::move(fresh);
    return true;
}

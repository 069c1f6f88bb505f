// Ini files: the program's own ini, "common.ini", language files and message catalogues, read
// by our ini class in both of its encodings, and the message catalogue's lookups. Rules:
// - whatever the bytes, every key the file lists reads back, and a value read twice is the same;
// - saving loses nothing: the saved file reads back with the same sections, keys and values;
//   saving that again gives the same bytes;
// - a key written into a loaded file reads back, and every other key keeps its value;
// - a catalogue text comes back unchanged from the lookup that adds it and from the next one,
//   which leaves the catalogue as it is.

#include "FuzzSupport.h"

#include "MLfmt.h"
#include "TIniFile.h"

#include <QFile>
#include <QStringDecoder>

namespace {

struct TIniContent {
    QStringList Sections;
    QList<QStringList> Keys;
    QList<QStringList> Values;
};

TIniContent contentOf(const TIniFile& Ini) {
    TIniContent c;
    c.Sections = Ini.ReadSections();
    for (const QString& section : c.Sections) {
        const QStringList keys = Ini.ReadSection(section);
        QStringList values;
        for (const QString& key : keys) {
            FUZZ_CHECK(Ini.ValueExists(section, key),
                       QStringLiteral("[%1] lists \"%2\" but does not find it").arg(section, key));
            const QString value = Ini.ReadString(section, key, QStringLiteral("\x01missing"));
            FUZZ_CHECK(value == Ini.ReadString(section, key, QString()),
                       QStringLiteral("[%1] %2 reads two ways").arg(section, key));
            values << value;
        }
        c.Keys << keys;
        c.Values << values;
    }
    return c;
}

QString describe(const TIniContent& C) {
    QString out;
    for (int i = 0; i < C.Sections.size(); ++i) {
        out += QStringLiteral("[%1]").arg(C.Sections[i]);
        for (int k = 0; k < C.Keys[i].size(); ++k)
            out += QStringLiteral(" %1=%2;").arg(C.Keys[i][k], C.Values[i][k]);
    }
    return TavoFuzz::Shown(out, 2000);
}

void checkSameContent(const TIniContent& Before, const TIniContent& After, const char* What) {
    FUZZ_CHECK(Before.Sections == After.Sections && Before.Keys == After.Keys &&
                   Before.Values == After.Values,
               QStringLiteral("%1 changed the file's content:\nbefore %2\nafter  %3")
                   .arg(QLatin1String(What), describe(Before), describe(After)));
}

// A text as a program writes it into an ini line: no control characters, no line breaks.
QString printable(const QString& Text) {
    QString out;
    for (QChar c : Text)
        if (c.unicode() >= 32 && c != QChar(0x7F))
            out += c;
    return out.simplified();
}

bool isUtf8(const QByteArray& Bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(Bytes);
    return !utf8.hasError();
}

QByteArray readFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void checkFile(const QByteArray& Input, TIniFile::Encoding Encoding) {
    using namespace TavoFuzz;
    const QString path = ProgramFolder() + QStringLiteral("fuzz.ini");
    WriteProgramFile(QStringLiteral("fuzz.ini"), Input);
    TIniFile ini(path, Encoding);
    FUZZ_CHECK(ini.Loaded(), QStringLiteral("a readable file was not loaded"));
    const TIniContent loaded = contentOf(ini);
    // Integers never fail, whatever the text.
    for (int i = 0; i < loaded.Sections.size(); ++i)
        for (const QString& key : loaded.Keys[i])
            (void)ini.ReadInteger(loaded.Sections[i], key, -1);

    QString error;
    FUZZ_CHECK(ini.UpdateFile(&error), QStringLiteral("saving failed: %1").arg(error));
    const QByteArray saved = readFile(path);
    TIniFile reread(path, Encoding);
    checkSameContent(loaded, contentOf(reread), "saving");
    FUZZ_CHECK(reread.UpdateFile(&error), QStringLiteral("saving again failed: %1").arg(error));
    FUZZ_CHECK(readFile(path) == saved, QStringLiteral("saving twice gives different files"));

    // A language file without a byte order mark is taken for UTF-16 LE by its second byte being
    // NUL, and written back with a mark; a key written never changes how the file reads.
    const bool bom =
        Input.startsWith("\xFF\xFE") || Input.startsWith("\xFE\xFF") || Input.startsWith("\xEF\xBB\xBF");
    if (Encoding == TIniFile::Encoding::Utf16 && !bom && Input.size() >= 2 && Input[1] == '\0')
        FUZZ_CHECK(saved.startsWith("\xFF\xFE"), QStringLiteral("a UTF-16 file was saved without a mark"));

    // A key written into the file: section and key taken from the input's end.
    const QString text = QString::fromUtf8(Input.right(24));
    const QString section = loaded.Sections.isEmpty() ? QStringLiteral("NEW") : loaded.Sections.last();
    const QString key = (QStringLiteral("K") + printable(text.left(6)).remove(u'=')).trimmed();
    const QString value = printable(text.mid(6));
    TIniFile changed(path, Encoding);
    changed.WriteString(section, key, value);
    const QByteArray unchanged = readFile(path);
    if (!changed.UpdateFile(&error)) {
        // Refused (a text the file's 8-bit encoding cannot hold): with a reason, nothing lost.
        FUZZ_CHECK(!error.isEmpty(), QStringLiteral("saving a new key failed without a reason"));
        FUZZ_CHECK(readFile(path) == unchanged, QStringLiteral("a refused save changed the file"));
        return;
    }
    TIniFile after(path, Encoding);
    // An 8-bit file is told from UTF-8 by its bytes: when the line that held its only bytes that
    // are not UTF-8 is rewritten, the file reads as UTF-8 from then on (the other lines' bytes
    // are kept, their characters read anew). The other keys cannot be compared then; the key
    // written is found under its section's and its own bytes read as UTF-8.
    const bool becameUtf8 = !bom && !isUtf8(unchanged) && isUtf8(readFile(path));
    const auto asRead = [&](const QString& Text) {
        // As a part of the file: a U+FEFF at the start of a name is a character, not a mark.
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return becameUtf8 ? QString(utf8(Text.toLatin1())) : Text;
    };
    const QString readBack = after.ReadString(asRead(section), asRead(key), QStringLiteral("\x01missing"));
    FUZZ_CHECK(readBack == asRead(value),
               QStringLiteral("[%1] %2=%3 reads back as \"%4\"%5")
                   .arg(Shown(section), Shown(key), Shown(value), Shown(readBack),
                        becameUtf8 ? QStringLiteral(" (the file reads as UTF-8 now)") : QString()));
    for (int i = 0; i < loaded.Sections.size(); ++i) {
        for (int k = 0; k < loaded.Keys[i].size(); ++k) {
            const QString& other = loaded.Keys[i][k];
            if (loaded.Sections[i].compare(section, Qt::CaseInsensitive) == 0 &&
                other.compare(key, Qt::CaseInsensitive) == 0)
                continue;
            // The first of keys that differ only in case is the one that is read.
            if (becameUtf8)
                break;
            const QString was = reread.ReadString(loaded.Sections[i], other, QString());
            const QString now = after.ReadString(loaded.Sections[i], other, QString());
            FUZZ_CHECK(now == was,
                       QStringLiteral("[%1] %2 changed from \"%3\" to \"%4\" when [%5] %6=%7 was written")
                           .arg(Shown(loaded.Sections[i]), Shown(other), Shown(was), Shown(now),
                                Shown(section), Shown(key), Shown(value)));
        }
    }
}

// Catalogue lookups: a text not in the catalogue is added and comes back unchanged, now and
// on the next lookup.
void checkCatalogue(const QByteArray& Input) {
    using namespace TavoFuzz;
    WriteProgramFile(QStringLiteral("language/fuzz.lng"), QByteArray("\xFF\xFE", 2));
    QFile::remove(ProgramFolder() + QStringLiteral("language/fuzz.msg"));
    SetLanguageFile(ProgramFolder() + QStringLiteral("language/fuzz.lng"));
    // Texts the system composes: no literal escapes of the catalogue's own.
    QString text = QString::fromUtf8(Input.left(64));
    if (text.contains(u'{'))
        return;
    const QString first = GetLocalizedMessage(text, QStringLiteral("MESSAGES"));
    FUZZ_CHECK(first == text,
               QStringLiteral("a new text came back as \"%1\" for \"%2\"").arg(Shown(first), Shown(text)));
    const QByteArray catalogue = ReadProgramFile(QStringLiteral("language/fuzz.msg"));
    const QString second = GetLocalizedMessage(text, QStringLiteral("MESSAGES"));
    FUZZ_CHECK(
        second == text,
        QStringLiteral("a catalogue text came back as \"%1\" for \"%2\"").arg(Shown(second), Shown(text)));
    FUZZ_CHECK(ReadProgramFile(QStringLiteral("language/fuzz.msg")) == catalogue,
               QStringLiteral("looking \"%1\" up again changed the catalogue").arg(Shown(text)));
    SetLanguageFileName(QString());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
    TavoFuzz::Initialize(Argc, Argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray input(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    checkFile(input, TIniFile::Encoding::EightBit);
    checkFile(input, TIniFile::Encoding::Utf16);
    checkCatalogue(input);
    TavoFuzz::ResetProgramFolder();
    return 0;
}

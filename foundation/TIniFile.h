#pragma once
// A small ini file of our own. It finds sections and keys without regard to case, updates a key
// in its own line and adds new keys at the end of their section. Every other line (comments,
// blank lines, lines before the first section, line ends) is written back byte for byte, and the
// file keeps its encoding: UTF-16 with its byte order mark, UTF-8 with or without one, or 8-bit
// text that is not UTF-8. A new file is UTF-16 LE with a BOM for language files and message
// catalogues and UTF-8 otherwise. A language file or catalogue without a BOM is UTF-16 LE when its
// second byte is NUL, and is written back with a BOM; writing never makes a file read otherwise.
//
// Changes are kept as a list of edits until UpdateFile(), which takes a lock file beside the
// file, reads the file again, applies the edits and writes it atomically: several programs that
// update one file ("common.ini") at the same time lose none of each other's keys.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class TIniFile {
public:
    enum class Encoding { EightBit, Utf16 };

    explicit TIniFile(const QString& FileName, Encoding Enc = Encoding::EightBit);

    const QString& FileName() const { return FFileName; }
    // False when the file existed but could not be read.
    bool Loaded() const { return FLoaded; }

    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Key) const;
    QString ReadString(const QString& Section, const QString& Key, const QString& Default) const;
    // Decimal, or hexadecimal after "0x"/"$"; a value that is not a number gives Default.
    int ReadInteger(const QString& Section, const QString& Key, int Default) const;
    bool ReadBool(const QString& Section, const QString& Key, bool Default) const;
    void WriteString(const QString& Section, const QString& Key, const QString& Value);
    void WriteInteger(const QString& Section, const QString& Key, int Value);
    void WriteBool(const QString& Section, const QString& Key, bool Value);
    void DeleteKey(const QString& Section, const QString& Key);
    void EraseSection(const QString& Section);
    QStringList ReadSections() const;
    // Keys of a section in file order.
    QStringList ReadSection(const QString& Section) const;

    // Applies the edits made since the last update to the file as it is now on disk and writes
    // it atomically (nothing is written when the text does not change). Returns false (and leaves
    // the file as it was) on failure: always when the file existed but could not be read (its
    // contents would be lost), when another process holds the lock for too long, and when a value
    // cannot be written in the file's 8-bit encoding, and when the file cannot be written whole
    // (WriteWholeFile: a full disk, a folder that cannot be written; Error names file and reason).
    bool UpdateFile(QString* Error = nullptr);

private:
    // How the bytes of the file are text.
    enum class TextCodec { Utf8, Utf8Bom, Latin1, Utf16LeBom, Utf16BeBom };

    struct Line {
        QString Text; // the line without its end
        QString End;  // "\r\n", "\n", "\r" or "" (last line without an end)
        QString Key;  // empty for a comment, a blank line or a line without "="
        QString Value;
    };
    struct Section {
        QString Name;
        bool HasHeader = true; // false for the lines before the first section
        Line Header;
        std::vector<Line> Lines;
    };
    struct Edit {
        enum Kind { Write, DeleteKey, EraseSection } What;
        QString Section, Key, Value;
    };

    // Reads the file; false when it exists but cannot be read.
    bool readFile(QByteArray* Data, bool* Exists) const;
    void clear();
    void parse(const QByteArray& Data);
    bool readsAsUtf16WithoutBom(const QByteArray& Data) const;
    QString decode(const QByteArray& Data);
    bool encode(const QString& Text, QByteArray* Data, QString* Error) const;
    QString render() const;
    QString newLineEnd() const;
    void apply(const Edit& E);

    const Section* findSection(const QString& Name) const;
    Section* findSection(const QString& Name);
    const Line* findEntry(const QString& Section, const QString& Key) const;

    QString FFileName;
    Encoding FEncoding;
    TextCodec FCodec = TextCodec::Utf8;
    bool FLoaded = true;
    std::vector<Section> FSections;
    std::vector<Edit> FEdits;
};

#pragma once
// A small ini file of our own. It keeps the file's order (sections, keys, comments), finds
// sections and keys without regard to case, updates a key in place and appends new keys at the
// end of their section. Language files and message catalogues are UTF-16 LE with a BOM; every
// other ini file is 8-bit (UTF-8). Nothing is written until UpdateFile().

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

    // Writes the whole file atomically. Returns false (and leaves the old file) on failure, and
    // always when the file existed but could not be read (its contents would be lost).
    bool UpdateFile(QString* Error = nullptr) const;

private:
    struct Entry {
        QString Key; // empty for a comment or a line without "="
        QString Value;
        QString Raw; // the line as read, for comments and lines without "="
    };
    struct Section {
        QString Name;
        std::vector<Entry> Entries;
    };

    const Section* findSection(const QString& Name) const;
    Section* findSection(const QString& Name);
    const Entry* findEntry(const QString& Section, const QString& Key) const;
    void parse(const QString& Text);

    QString FFileName;
    Encoding FEncoding;
    bool FLoaded = true;
    std::vector<Section> FSections;
};

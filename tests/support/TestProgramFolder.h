#pragma once
// A temporary program folder for one test: the programs' files ("beside the executable") go
// there. Restores the previous program folder when it goes out of scope.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <ostream>

class TTestProgramFolder {
public:
    explicit TTestProgramFolder(const QString& ProgramName = QStringLiteral("TAVOMON"));
    ~TTestProgramFolder();

    // Folder path with a trailing '/'.
    QString Path() const;
    QString File(const QString& Name) const { return Path() + Name; }
    // Copies a fixture from tests/data (relative name) into the folder (relative target).
    bool CopyFixture(const QString& Fixture, const QString& Target) const;
    QByteArray ReadFile(const QString& Name) const;
    bool WriteFile(const QString& Name, const QByteArray& Data) const;
    // A W x H picture (relative name, format by its extension) in Background with a rectangle of
    // Centre over its middle half: state pictures and maps of the tests.
    bool WritePicture(const QString& Name, int W, int H, unsigned Background, unsigned Centre) const;

private:
    QTemporaryDir FDir;
    QByteArray FOldEnv;
    bool FHadEnv;
};

// Absolute path of a fixture under tests/data.
QString TestDataPath(const QString& Relative);

// Readable QString and QByteArray values in GoogleTest failure messages.
inline void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& Bytes, std::ostream* Out) {
    *Out << '"' << Bytes.toStdString() << '"';
}

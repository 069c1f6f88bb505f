#pragma once
// What every fuzz target shares: the Qt application object, a program folder of its own (the
// error log and the files a parser writes land there and are cleared after every input), and the
// check that turns a broken rule into a finding.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace TavoFuzz {

enum class TAppKind { Core, Gui };

// Call from LLVMFuzzerInitialize. Creates the application object (Gui: QGuiApplication on the
// offscreen platform) and a fresh program folder that the process uses as TAVO_PROGRAM_DIR.
void Initialize(int* Argc, char*** Argv, TAppKind Kind = TAppKind::Core,
                const QString& ProgramName = QStringLiteral("TAVOMON"));

// The program folder, with a trailing '/'.
QString ProgramFolder();
// Writes Data to Name (relative to the program folder), creating folders as needed.
bool WriteProgramFile(const QString& Name, const QByteArray& Data);
QByteArray ReadProgramFile(const QString& Name);
// Removes everything from the program folder except the names given (relative, top level).
// Targets call it after each input, so that nothing one input left shapes the next and a long
// run does not fill the disk with log lines.
void ResetProgramFolder(const QStringList& Keep = {});

// What a folder holds: every file below it by relative path, with its bytes.
class TFolderSnapshot {
public:
    static TFolderSnapshot Take(const QString& Folder);
    // Paths that were added, removed or changed since Before, in name order.
    QStringList ChangedSince(const TFolderSnapshot& Before) const;
    // Makes the folder hold exactly what the snapshot holds again (files over 256 KiB are known by
    // size and time only: a snapshot to restore from holds none).
    void Restore() const;
    const QString& Folder() const { return FFolder; }

private:
    QString FFolder;
    QMap<QString, QByteArray> FFiles;
};

// An absolute path under tests/data.
QString FixturePath(const QString& Relative);
QByteArray ReadFixture(const QString& Relative);

// Text for a report: control characters and everything beyond ASCII as \xNN or \uNNNN, cut
// after Max characters.
QString Shown(const QString& Text, int Max = 200);
QString Shown(const QByteArray& Bytes, int Max = 200);

// The number Count bytes from From hold, most significant first (the low 32 bits of it).
quint32 BigEndian(const QByteArray& Bytes, qsizetype From, int Count);

// Reports a broken rule with the input's context and aborts, so libFuzzer saves the input.
[[noreturn]] void Fail(const char* File, int Line, const char* Condition, const QString& What);

} // namespace TavoFuzz

// FUZZ_CHECK(condition, text): the rule that must hold for every input.
#define FUZZ_CHECK(Condition, What)                                                                          \
    do {                                                                                                     \
        if (!(Condition))                                                                                    \
            ::TavoFuzz::Fail(__FILE__, __LINE__, #Condition, (What));                                        \
    } while (false)

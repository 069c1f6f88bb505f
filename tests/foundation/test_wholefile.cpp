// The one file writer: a write that fails (a file-size limit standing in for a full disk, a
// folder in the way, a missing folder) says which file and why and leaves the old file byte for
// byte with nothing beside it; a write that succeeds replaces a link's target and keeps the
// file's rights.

#include "TestFileSizeLimit.h"
#include "TestProgramFolder.h"
#include "WholeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

// Every entry of Folder, hidden ones too.
QStringList entries(const QString& Folder) {
    return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

TEST(WholeFile, AWriteThatFailsSaysWhyAndLeavesTheOldFileAlone) {
    // 6000 bytes: less than Qt's file buffer, so a write that is only checked when the buffer is
    // flushed would not see the failure.
    const QByteArray text(6000, 'n');
    const QByteArray old = "old text\n";
    struct Case {
        const char* Name;
        const char* File;        // written, relative to the folder
        qint64 Limit;            // file-size limit while writing (0: none)
        const char* Reason;      // part of the error text
        QStringList AfterFolder; // entries of "data" afterwards
    };
    const Case cases[] = {
        {"a file-size limit (a full disk)", "data/list.xml", 2048, "File too large", {"list.xml", "sub"}},
        {"a folder where the file should be", "data/sub", 0, "not a plain file", {"list.xml", "sub"}},
        {"a folder that is not there", "data/none/list.xml", 0, "data/none", {"list.xml", "sub"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestProgramFolder folder;
        ASSERT_TRUE(folder.WriteFile(QStringLiteral("data/list.xml"), old));
        ASSERT_TRUE(QDir().mkpath(folder.File(QStringLiteral("data/sub"))));
        const QString path = folder.File(QString::fromLatin1(c.File));
        QString error;
        bool written = true;
        {
            std::unique_ptr<TFileSizeLimit> limit;
            if (c.Limit > 0) {
                limit = std::make_unique<TFileSizeLimit>(c.Limit);
                ASSERT_TRUE(limit->Active());
            }
            written = WriteWholeFile(path, text, &error);
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(error.startsWith(QStringLiteral("\"%1\" not written: ").arg(path)))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.Reason))) << error.toStdString();
        EXPECT_EQ(folder.ReadFile(QStringLiteral("data/list.xml")), old);
        EXPECT_EQ(entries(folder.File(QStringLiteral("data"))), c.AfterFolder) << "no file left beside it";
    }
}

TEST(WholeFile, ReplacesALinksTargetAndKeepsTheFilesRights) {
    TTestProgramFolder folder;
    ASSERT_TRUE(folder.WriteFile(QStringLiteral("real/common.ini"), "[A]\n"));
    const QString target = folder.File(QStringLiteral("real/common.ini"));
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // A link to a link to the file.
    const QString first = folder.File(QStringLiteral("real/current.ini"));
    ASSERT_TRUE(QFile::link(target, first));
    const QString link = folder.File(QStringLiteral("common.ini"));
    ASSERT_TRUE(QFile::link(first, link));

    // More than a file buffer, so that several writes are needed.
    QByteArray text;
    for (int i = 0; text.size() < 100000; ++i)
        text += "KEY" + QByteArray::number(i) + "=value\n";
    QString error;
    ASSERT_TRUE(WriteWholeFile(link, text, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(first).isSymLink());
    EXPECT_EQ(folder.ReadFile(QStringLiteral("real/common.ini")), text);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(folder.File(QStringLiteral("real"))),
              QStringList({QStringLiteral("common.ini"), QStringLiteral("current.ini")}));

    // A new file, and an empty text.
    ASSERT_TRUE(WriteWholeFile(folder.File(QStringLiteral("real/new.txt")), QByteArray(), &error));
    EXPECT_TRUE(QFileInfo(folder.File(QStringLiteral("real/new.txt"))).isFile());
    EXPECT_EQ(QFileInfo(folder.File(QStringLiteral("real/new.txt"))).size(), 0);
}

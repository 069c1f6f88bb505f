// The one file writer: a write that fails (a file-size limit standing in for a full disk, a
// folder in the way, a missing folder) says which file and why and leaves the old file byte for
// byte with nothing beside it; a write that succeeds replaces a link's target and keeps what the
// user set on the file: its rights, owner and group, a read-only mark, the name's full length, a
// mount over it.

#include "TIniFile.h"
#include "TestFileSizeLimit.h"
#include "TestMounts.h"
#include "TestOtherUser.h"
#include "TestProgramFolder.h"
#include "TestReadOnly.h"
#include "WholeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

struct TOwner {
    uid_t Uid = 0;
    gid_t Gid = 0;
    mode_t Mode = 0;
    bool operator==(const TOwner&) const = default;
};

void PrintTo(const TOwner& O, std::ostream* Out) {
    *Out << O.Uid << ':' << O.Gid << " 0" << std::oct << O.Mode << std::dec;
}

TOwner ownerOf(const QString& Path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(Path).constData(), &st) != 0)
        return {static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0};
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

bool setOwner(const QString& Path, const TOwner& O) {
    const QByteArray p = QFile::encodeName(Path);
    return ::chown(p.constData(), O.Uid, O.Gid) == 0 && ::chmod(p.constData(), O.Mode) == 0;
}

// A group no account of the machine has: the group a site's operators share.
constexpr gid_t SharedGroup = 4242;

QByteArray lines(const char* Key, int Count) {
    QByteArray text;
    for (int i = 0; i < Count; ++i)
        text += Key + QByteArray::number(i) + "=value\n";
    return text;
}

// Writes Old as Relative ("<folder>/<file>") in Folder, which the ordinary user may reach, and
// gives the folder and the file the owners and modes of the case. False when that cannot be done.
bool placeFile(TTestProgramFolder& Folder, const QString& Relative, const QByteArray& Old,
               const TOwner& FolderOwner, const TOwner& FileOwner) {
    const QString file = Folder.File(Relative);
    return QFile::setPermissions(Folder.Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadOther | QFile::ExeOther) &&
           Folder.WriteFile(Relative, Old) && setOwner(QFileInfo(file).absolutePath(), FolderOwner) &&
           setOwner(file, FileOwner);
}

// Saves Text as File, here or in a child process as the ordinary user (with Groups as their
// supplementary groups): what the writer said when it refused, empty when it wrote. Nothing, with
// a failure added, when the child process did not run the save or did not end well.
std::optional<QByteArray> saveAs(bool AsOrdinaryUser, const QString& Folder, const QString& File,
                                 const QByteArray& Text, const QList<gid_t>& Groups = {}) {
    const auto save = [&]() -> QByteArray {
        QString error;
        return WriteWholeFile(File, Text, &error) ? QByteArray() : error.toUtf8();
    };
    if (!AsOrdinaryUser)
        return save();
    const TOtherUserRun run = RunAsOrdinaryUser(Folder, save, Groups);
    if (!run.Ran) {
        ADD_FAILURE() << "not run as an ordinary user: " << run.Why.toStdString();
        return std::nullopt;
    }
    if (!run.Fault.isEmpty()) {
        ADD_FAILURE() << run.Fault.toStdString();
        return std::nullopt;
    }
    return run.Output;
}

} // namespace

// A save replaces the file with a new one: the new one gets the old one's owner and group. Where
// the user saving may not give them (another user's file they may write through its group or
// everyone's rights), the file is written in place and keeps them. Root does every case in one
// way, an ordinary user in the other: both are run.
TEST(WholeFile, AFileKeepsItsOwnerAndGroupWhoeverSavesIt) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "the files are given to other users (nobody, root, a shared group): that needs root";
    struct Case {
        const char* Name;
        bool AsOrdinaryUser; // saved by nobody in a child process, else by root here
        QList<gid_t> Groups; // nobody's supplementary groups
        TOwner Folder, File;
    };
    const uid_t nobody = OrdinaryUid();
    const gid_t nogroup = OrdinaryGid();
    const Case cases[] = {
        {"root saves a scheme of the workstation's account",
         false,
         {},
         {0, 0, 0755},
         {nobody, nogroup, 0640}},
        {"root saves a file with set-group-ID", false, {}, {0, 0, 0755}, {nobody, SharedGroup, 02660}},
        {"a user saves their own file of a shared group",
         true,
         {SharedGroup},
         {nobody, nogroup, 0755},
         {nobody, SharedGroup, 0640}},
        {"a member of a shared group saves root's panel list",
         true,
         {SharedGroup},
         {0, SharedGroup, 0775},
         {0, SharedGroup, 0664}},
        {"a user saves another user's file everyone may write", true, {}, {0, 0, 0777}, {0, 0, 0666}},
    };
    const QByteArray old = "<old/>\n";
    const QByteArray text = lines("PANEL", 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestProgramFolder folder;
        ASSERT_TRUE(placeFile(folder, QStringLiteral("scheme/shareobj.xml"), old, c.Folder, c.File));
        const QString file = folder.File(QStringLiteral("scheme/shareobj.xml"));
        ASSERT_EQ(ownerOf(file), c.File);
        const std::optional<QByteArray> error = saveAs(c.AsOrdinaryUser, folder.Path(), file, text, c.Groups);
        if (!error)
            continue;
        EXPECT_TRUE(error->isEmpty()) << error->toStdString();
        EXPECT_EQ(folder.ReadFile(QStringLiteral("scheme/shareobj.xml")), text);
        EXPECT_EQ(ownerOf(file), c.File);
        EXPECT_EQ(entries(folder.File(QStringLiteral("scheme"))),
                  QStringList{QStringLiteral("shareobj.xml")});
    }
}

// A file its owner made read-only is refused with the reason, as it was before the one writer
// (the rename would need the folder's rights only); a file of another user that this user may
// not write is refused too. Root may write a read-only file; a file marked immutable stops root
// as well. The old file keeps its bytes and rights, nothing is left beside it.
TEST(WholeFile, AFileThisUserMayNotWriteIsRefusedWithTheReason) {
    struct Case {
        const char* Name;
        bool AsOrdinaryUser;
        bool Immutable;
        bool NeedsRoot; // the files belong to other users
        TOwner Folder, File;
        const char* Reason; // empty: written
    };
    const uid_t me = OrdinaryUid();
    const gid_t myGroup = OrdinaryGid();
    const Case cases[] = {
        {"the user's own file made read-only",
         true,
         false,
         false,
         {me, myGroup, 0755},
         {me, myGroup, 0444},
         "Permission denied"},
        {"root's file in a folder everyone may write",
         true,
         false,
         true,
         {0, 0, 0777},
         {0, 0, 0644},
         "Permission denied"},
        {"root writes a read-only file", false, false, true, {0, 0, 0755}, {0, 0, 0444}, ""},
        {"root and a file marked immutable",
         false,
         true,
         true,
         {0, 0, 0755},
         {0, 0, 0644},
         "Operation not permitted"},
    };
    const QByteArray old = "[FONT]\r\nNAME=Arial\r\n";
    const QByteArray text = lines("KEY", 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.NeedsRoot && !RunningAsRoot()) {
            std::cout << "[ SKIPPED  ] " << c.Name << ": the files belong to other users, which needs root\n";
            continue;
        }
        TTestProgramFolder folder;
        ASSERT_TRUE(placeFile(folder, QStringLiteral("data/common.ini"), old, c.Folder, c.File));
        const QString file = folder.File(QStringLiteral("data/common.ini"));
        std::unique_ptr<TReadOnlyPath> immutable;
        if (c.Immutable) {
            immutable = std::make_unique<TReadOnlyPath>(file);
            if (!immutable->Made()) {
                std::cout << "[ SKIPPED  ] " << c.Name << ": " << immutable->Why().toStdString() << '\n';
                continue;
            }
        }
        const std::optional<QByteArray> error = saveAs(c.AsOrdinaryUser, folder.Path(), file, text);
        immutable.reset();
        if (!error)
            continue;
        if (*c.Reason == '\0') {
            EXPECT_TRUE(error->isEmpty()) << error->toStdString();
            EXPECT_EQ(folder.ReadFile(QStringLiteral("data/common.ini")), text);
        } else {
            EXPECT_TRUE(error->startsWith(QStringLiteral("\"%1\" not written: ").arg(file).toUtf8()) &&
                        error->contains(c.Reason))
                << error->toStdString();
            EXPECT_EQ(folder.ReadFile(QStringLiteral("data/common.ini")), old);
        }
        EXPECT_EQ(ownerOf(file), c.File);
        EXPECT_EQ(entries(folder.File(QStringLiteral("data"))), QStringList{QStringLiteral("common.ini")});
    }
}

// A text longer than the process's file-size limit is refused with "File too large" before
// anything is written, in both ways of writing: a write past the limit would end a program that
// has not set SIGXFSZ aside (no program of the suite does). Run in a child process with the
// signal's default handling, as an ordinary user, so that the in-place way is taken for another
// user's file.
TEST(WholeFile, AFileSizeLimitNeverEndsTheProgram) {
    const struct {
        const char* Name;
        bool NeedsRoot;
        TOwner File;
    } cases[] = {
        {"the user's own file (replaced by a new one)", false, {OrdinaryUid(), OrdinaryGid(), 0644}},
        {"another user's file (written in place)", true, {0, 0, 0666}},
    };
    const QByteArray old = "[A]\nK=1\n";
    const QByteArray text = lines("KEY", 500); // several KiB
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.NeedsRoot && !RunningAsRoot()) {
            std::cout << "[ SKIPPED  ] " << c.Name
                      << ": the file belongs to another user, which needs root\n";
            continue;
        }
        TTestProgramFolder folder;
        ASSERT_TRUE(placeFile(folder, QStringLiteral("data/common.ini"), old,
                              {OrdinaryUid(), OrdinaryGid(), 0755}, c.File));
        const QString file = folder.File(QStringLiteral("data/common.ini"));
        const TOtherUserRun run = RunAsOrdinaryUser(folder.Path(), [&]() -> QByteArray {
            ::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
                return "no file-size limit";
            limit.rlim_cur = 1024;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return "no file-size limit";
            QString error;
            return WriteWholeFile(file, text, &error) ? QByteArray("written") : error.toUtf8();
        });
        ASSERT_TRUE(run.Ran) << run.Why.toStdString();
        EXPECT_TRUE(run.Fault.isEmpty()) << run.Fault.toStdString();
        EXPECT_EQ(run.Output, QStringLiteral("\"%1\" not written: File too large").arg(file).toUtf8());
        EXPECT_EQ(folder.ReadFile(QStringLiteral("data/common.ini")), old);
        EXPECT_EQ(ownerOf(file), c.File);
        EXPECT_EQ(entries(folder.File(QStringLiteral("data"))), QStringList{QStringLiteral("common.ini")});
    }
}

// Every name the file system takes is written, new or replaced, also when the hidden new file
// beside it would be longer than the limit with the whole name in it; a name the system does not
// take is refused with its reason. An ini file of such a name takes its lock as well.
TEST(WholeFile, NamesUpToTheSystemsLimitAreWritten) {
    const QString e = QStringLiteral(u"é"); // two bytes in a file name
    const struct {
        const char* Name;
        QString File;
        const char* Reason; // empty: written
    } cases[] = {
        {"242 bytes", QString(238, u'a') + QStringLiteral(".ini"), ""},
        {"243 bytes", QString(239, u'a') + QStringLiteral(".ini"), ""},
        {"251 bytes", QString(247, u'a') + QStringLiteral(".ini"), ""},
        {"255 bytes", QString(251, u'a') + QStringLiteral(".ini"), ""},
        {"255 bytes of two-byte letters", QStringLiteral("b") + e.repeated(125) + QStringLiteral(".ini"), ""},
        {"256 bytes", QString(252, u'a') + QStringLiteral(".ini"), "File name too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestProgramFolder folder;
        const QString path = folder.File(c.File);
        QString error;
        if (*c.Reason != '\0') {
            EXPECT_FALSE(WriteWholeFile(path, "[A]\n", &error));
            EXPECT_TRUE(error.contains(QLatin1String(c.Reason))) << error.toStdString();
            EXPECT_TRUE(entries(folder.Path()).isEmpty()) << entries(folder.Path()).join(u' ').toStdString();
            continue;
        }
        ASSERT_TRUE(WriteWholeFile(path, "[A]\n", &error)) << error.toStdString();
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        ASSERT_TRUE(WriteWholeFile(path, "[A]\nK=1\n", &error)) << error.toStdString();
        TIniFile ini(path);
        ini.WriteString(QStringLiteral("B"), QStringLiteral("L"), QStringLiteral("2"));
        EXPECT_TRUE(ini.UpdateFile(&error)) << error.toStdString();
        EXPECT_EQ(folder.ReadFile(c.File), "[A]\nK=1\n\n[B]\nL=2\n");
        EXPECT_EQ(ownerOf(path).Mode, 0600u);
        EXPECT_EQ(entries(folder.Path()), QStringList{c.File}) << "nothing left beside it";
    }
}

// A file mounted over the program's file (a bind mount: the system will not rename another file
// onto it) is written through the mount, in place; on a full disk the write fails with the
// disk's reason and the file keeps its bytes.
TEST(WholeFile, AFileMountedInPlaceIsWrittenThroughTheMount) {
    // The disk is full for root as well: there is no ordinary user's case to add.
    const QByteArray old = "<old/>\n";
    const QByteArray text = lines("ZONE", 1000); // more than the page the old file holds
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "on a full disk" : "with room");
        TTestProgramFolder folder;
        ASSERT_TRUE(QDir().mkpath(folder.File(QStringLiteral("store"))));
        std::unique_ptr<TSmallDisk> disk;
        if (full) {
            disk = std::make_unique<TSmallDisk>(folder.File(QStringLiteral("store")), 64 * 1024);
            if (!disk->Made())
                GTEST_SKIP() << disk->Why().toStdString();
        }
        ASSERT_TRUE(folder.WriteFile(QStringLiteral("store/shareobj.xml"), old));
        ASSERT_TRUE(folder.WriteFile(QStringLiteral("scheme/shareobj.xml"), "<placeholder/>\n"));
        if (disk) {
            ASSERT_TRUE(disk->FillBlocks()) << disk->Why().toStdString();
        }
        const QString target = folder.File(QStringLiteral("scheme/shareobj.xml"));
        TBindMount mount(folder.File(QStringLiteral("store/shareobj.xml")), target);
        if (!mount.Made())
            GTEST_SKIP() << mount.Why().toStdString();
        QString error;
        const bool written = WriteWholeFile(target, text, &error);
        EXPECT_EQ(written, !full) << error.toStdString();
        if (full) {
            EXPECT_TRUE(error.contains(QStringLiteral("shareobj.xml\" not written: No space left on device")))
                << error.toStdString();
        }
        EXPECT_EQ(folder.ReadFile(QStringLiteral("scheme/shareobj.xml")), full ? old : text);
        EXPECT_EQ(entries(folder.File(QStringLiteral("scheme"))),
                  QStringList{QStringLiteral("shareobj.xml")});
    }
}

// A chain of links is followed to its end, relative links from the folder they stand in, and
// the file at the end is written (made, when it is not there yet); every link stays a link. A
// chain that does not end is refused with the system's reason.
TEST(WholeFile, AChainOfLinksIsFollowedToItsEnd) {
    TTestProgramFolder folder;
    ASSERT_TRUE(QDir().mkpath(folder.File(QStringLiteral("real"))));
    ASSERT_TRUE(QDir().mkpath(folder.File(QStringLiteral("store"))));
    const QString first = folder.File(QStringLiteral("common.ini"));
    const QString middle = folder.File(QStringLiteral("real/current.ini"));
    ASSERT_TRUE(QFile::link(QStringLiteral("real/current.ini"), first));
    ASSERT_TRUE(QFile::link(QStringLiteral("../store/common.ini"), middle));
    QString error;
    ASSERT_TRUE(WriteWholeFile(first, "[PATHS]\n", &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(first).symLinkTarget(), middle);
    EXPECT_EQ(QFileInfo(middle).symLinkTarget(), folder.File(QStringLiteral("store/common.ini")));
    EXPECT_EQ(folder.ReadFile(QStringLiteral("store/common.ini")), "[PATHS]\n");
    EXPECT_EQ(entries(folder.File(QStringLiteral("real"))), QStringList{QStringLiteral("current.ini")});

    // Two links naming each other.
    ASSERT_TRUE(QFile::link(QStringLiteral("b.ini"), folder.File(QStringLiteral("a.ini"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("a.ini"), folder.File(QStringLiteral("b.ini"))));
    EXPECT_FALSE(WriteWholeFile(folder.File(QStringLiteral("a.ini")), "[X]\n", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Too many levels of symbolic links"))) << error.toStdString();
    EXPECT_TRUE(QFileInfo(folder.File(QStringLiteral("a.ini"))).isSymLink());
    EXPECT_TRUE(QFileInfo(folder.File(QStringLiteral("b.ini"))).isSymLink());
}

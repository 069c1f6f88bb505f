// Picture benchmark (run by hand; build in Release for meaningful figures):
//   bench_picture [--folder DIR]
//
// What loading one picture costs, as a map or an item picture is loaded (`LoadPicture`): the
// peak resident memory and the processor time, each load in a process of its own so that the
// peak is that load's. The pictures, laid out in DIR (kept; made once):
//  - plan.png: a building plan of 8192 x 8192 pixels (walls, doors, rooms with their names,
//    shaded areas), 8-bit RGB with an sRGB chunk, as image programs write it; loaded twice: the
//    first load converts it into its ".b32" copy, the second reads the copy;
//  - plan-plain.png: the same plan without a colour space chunk;
//  - screen.gif: 29 bytes, a screen of 8192 x 8192 holding one image of 1 x 1 pixel;
//  - frame.jpg: 161 bytes whose frame header says 8192 x 8192 pixels.
// Each load reports whether it gave a picture and of what size, the peak resident memory above
// the process before the load, the processor time (user and system) and the wall time; then
// whether the source file is still there and the size of the ".b32" copy.

#include "BenchDescription.h"
#include "ResourceFiles.h"
#include "uUtils.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/resource.h>

#include <cstdio>

namespace {

const char* const Usage = "usage: bench_picture [--folder DIR]\n"
                          "  --folder DIR   lay the pictures out in DIR and keep them (made once)\n"
                          "  --help         this text\n";

constexpr int PlanSide = 8192;

QByteArray be16(int V) {
    QByteArray B(2, '\0');
    qToBigEndian<quint16>(static_cast<quint16>(V), B.data());
    return B;
}

// A floor plan: rooms in a grid with walls, doors, names, furniture and shaded areas.
QImage plan() {
    QImage Image(PlanSide, PlanSide, QImage::Format_RGB32);
    Image.fill(Qt::white);
    QPainter P(&Image);
    P.setRenderHint(QPainter::Antialiasing, false);
    QFont Font(QStringLiteral("Sans"));
    Font.setPixelSize(48);
    P.setFont(Font);
    const int Room = 512;
    for (int Y = 0; Y < PlanSide; Y += Room)
        for (int X = 0; X < PlanSide; X += Room) {
            const int N = (Y / Room) * (PlanSide / Room) + X / Room;
            if (N % 5 == 0)
                P.fillRect(X + 8, Y + 8, Room - 16, Room - 16, QColor(230, 240, 255));
            if (N % 7 == 3)
                P.fillRect(X + 8, Y + 8, Room - 16, Room - 16,
                           QBrush(QColor(255, 220, 200), Qt::BDiagPattern));
            P.setPen(QPen(QColor(40, 40, 40), 8));
            P.drawRect(X, Y, Room, Room);
            P.setPen(QPen(Qt::white, 10));
            P.drawLine(X + 200, Y + Room, X + 300, Y + Room); // a door
            P.setPen(QPen(QColor(90, 90, 90), 3));
            for (int I = 0; I < 4; ++I)
                P.drawRect(X + 40 + 100 * I, Y + 300, 70, 120 - 20 * I);
            P.setPen(Qt::black);
            P.drawText(QRect(X + 20, Y + 20, Room - 40, 80), Qt::AlignLeft,
                       QStringLiteral("Room %1.%2").arg(Y / Room + 1).arg(X / Room + 1));
        }
    P.end();
    return Image;
}

bool save(const QImage& Image, const QString& Path) {
    if (QFileInfo::exists(Path))
        return true;
    std::printf("making %s ...\n", qPrintable(QFileInfo(Path).fileName()));
    std::fflush(stdout);
    return Image.save(Path, "PNG");
}

bool writeBytes(const QString& Path, const QByteArray& Bytes) {
    QFile F(Path);
    return F.open(QIODevice::WriteOnly | QIODevice::Truncate) && F.write(Bytes) == Bytes.size();
}

// 29 bytes: a screen of 8192 x 8192 without a colour table, one image of 1 x 1 pixel.
QByteArray screenGif() {
    return QByteArray("GIF89a\x00\x20\x00\x20\x00\x00\x00", 13) +
           QByteArray("\x2C\0\0\0\0\x01\0\x01\0\0", 10) + QByteArray("\x02\x02\x44\x01\x00\x3B", 6);
}

// 161 bytes: quantisation and Huffman tables, a frame of 8192 x 8192 (one component), a scan of
// 21 bytes, the end.
QByteArray frameJpeg() {
    QByteArray J("\xFF\xD8", 2);
    J += QByteArray("\xFF\xDB\x00\x43\x00", 5) + QByteArray(64, '\x01');
    J += QByteArray("\xFF\xC0\x00\x0B\x08", 5) + be16(PlanSide) + be16(PlanSide) +
         QByteArray("\x01\x01\x11\x00", 4);
    const QByteArray OneCode = QByteArray("\x01", 1) + QByteArray(15, '\0') + QByteArray(1, '\0');
    J += QByteArray("\xFF\xC4\x00\x14\x00", 5) + OneCode; // DC table 0: one code, category 0
    J += QByteArray("\xFF\xC4\x00\x14\x10", 5) + OneCode; // AC table 0: one code, end of block
    J += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    J += QByteArray(21, '\0');
    J += QByteArray("\xFF\xD9", 2);
    return J;
}

bool layOut(const QString& Folder) {
    QDir().mkpath(Folder);
    const QString PlanFile = Folder + QStringLiteral("/plan.png");
    const QString PlainFile = Folder + QStringLiteral("/plan-plain.png");
    if (!QFileInfo::exists(PlanFile) || !QFileInfo::exists(PlainFile)) {
        QImage Image = plan();
        if (!save(Image, PlainFile))
            return false;
        Image.setColorSpace(QColorSpace::SRgb);
        if (!save(Image, PlanFile))
            return false;
    }
    return writeBytes(Folder + QStringLiteral("/screen.gif"), screenGif()) &&
           writeBytes(Folder + QStringLiteral("/frame.jpg"), frameJpeg());
}

double cpuMs(const rusage& U) {
    return (U.ru_utime.tv_sec + U.ru_stime.tv_sec) * 1e3 + (U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e3;
}

// The child: one LoadPicture in the program folder TAVO_PROGRAM_DIR names.
int loadOnce(const QString& Name) {
    const long Before = BenchResidentKiB();
    rusage U0{};
    getrusage(RUSAGE_SELF, &U0);
    QElapsedTimer Wall;
    Wall.start();
    QImage Image;
    const bool Ok = LoadPicture(Name, &Image);
    const qint64 WallMs = Wall.elapsed();
    rusage U1{};
    getrusage(RUSAGE_SELF, &U1);
    const QString Copy = GetProgramFolder() + ChangeFileExt(Name, QStringLiteral(".b32"));
    std::printf("%d %dx%d %ld %.0f %lld %d %lld\n", Ok ? 1 : 0, Image.width(), Image.height(),
                (U1.ru_maxrss - Before) / 1024, cpuMs(U1) - cpuMs(U0), static_cast<long long>(WallMs),
                QFileInfo::exists(GetProgramFolder() + Name) ? 1 : 0,
                static_cast<long long>(QFileInfo(Copy).size()));
    return 0;
}

struct TCase {
    const char* Title;
    const char* File;
    bool Again; // the second load, from the copy the first one left
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication App(argc, argv);
    const QStringList Args = App.arguments();
    if (Args.size() == 3 && Args[1] == QLatin1String("--load"))
        return loadOnce(Args[2]);
    QString Folder;
    for (int i = 1; i < Args.size(); ++i) {
        if (Args[i] == QLatin1String("--folder") && i + 1 < Args.size()) {
            Folder = QDir(Args[++i]).absolutePath();
        } else {
            std::fputs(Usage, Args[i] == QLatin1String("--help") ? stdout : stderr);
            return Args[i] == QLatin1String("--help") ? 0 : 2;
        }
    }
    QTemporaryDir Temporary;
    if (Folder.isEmpty())
        Folder = Temporary.path();
    if (!layOut(Folder)) {
        std::fprintf(stderr, "cannot lay the pictures out in %s\n", qPrintable(Folder));
        return 1;
    }
    const TCase Cases[] = {
        {"8192 x 8192 PNG plan with sRGB, first load", "plan.png", false},
        {"the same, second load", "plan.png", true},
        {"8192 x 8192 PNG plan without a colour space, first load", "plan-plain.png", false},
        {"the same, second load", "plan-plain.png", true},
        {"29-byte GIF (screen 8192 x 8192, image 1 x 1)", "screen.gif", false},
        {"the same, second load", "screen.gif", true},
        {"161-byte JPEG (frame 8192 x 8192)", "frame.jpg", false},
    };
    std::printf("%-58s %-6s %-11s %9s %9s %9s %-7s %s\n", "load", "result", "size", "peak MiB", "cpu ms",
                "wall ms", "source", ".b32 bytes");
    QString Run;
    for (const TCase& C : Cases) {
        if (!C.Again) {
            Run = Folder + QStringLiteral("/run-") + QLatin1String(C.File);
            QDir(Run).removeRecursively();
            QDir().mkpath(Run);
            QFile::copy(Folder + u'/' + QLatin1String(C.File), Run + u'/' + QLatin1String(C.File));
        }
        QProcess Child;
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("TAVO_PROGRAM_DIR"), Run);
        Child.setProcessEnvironment(Env);
        Child.start(App.applicationFilePath(), {QStringLiteral("--load"), QLatin1String(C.File)});
        if (!Child.waitForFinished(600000)) {
            std::printf("%-58s did not finish\n", C.Title);
            continue;
        }
        const QList<QByteArray> F = Child.readAllStandardOutput().trimmed().split(' ');
        if (F.size() != 7) {
            std::printf("%-58s failed: %s\n", C.Title, Child.readAllStandardError().constData());
            continue;
        }
        std::printf("%-58s %-6s %-11s %9s %9s %9s %-7s %s\n", C.Title, F[0] == "1" ? "shown" : "none",
                    F[1].constData(), F[2].constData(), F[3].constData(), F[4].constData(),
                    F[5] == "1" ? "kept" : "gone", F[6].constData());
    }
    return 0;
}

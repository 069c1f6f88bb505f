#include "ResourceFiles.h"
#include "PictureHeader.h"
#include "XmlElements.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <initializer_list>
#include <unordered_map>

#include "MLfmt.h"
#include "TIniFile.h"
#include "WholeFileWriter.h"
#include "uUtils.h"

namespace {

TResourceWaitHooks& waitHooks() {
    static TResourceWaitHooks Hooks;
    return Hooks;
}

// Shows the wait window for the life of the object, hidden on every path out. Nested windows
// show nothing more; the outermost hides it.
class TWaitWindow {
public:
    // Shown: false leaves it alone (a routine that shows it only in the editor's build).
    explicit TWaitWindow(bool Shown = true) : FShown(Shown) {
        if (FShown && Depth++ == 0 && waitHooks().Show)
            waitHooks().Show(GetLocalizedMessage(QStringLiteral("Please wait"), QStringLiteral("DEFAULT")));
    }
    ~TWaitWindow() {
        if (FShown && --Depth == 0 && waitHooks().Hide)
            waitHooks().Hide();
    }
    TWaitWindow(const TWaitWindow&) = delete;
    TWaitWindow& operator=(const TWaitWindow&) = delete;

private:
    static inline int Depth = 0; // main thread only
    bool FShown;
};

// Changes of embedded pictures, per document (main thread only).
std::unordered_map<const void*, quint64>& pictureRevisions() {
    static std::unordered_map<const void*, quint64> Revisions;
    return Revisions;
}

void pictureChanged(pugi::xml_node Element) {
    ++pictureRevisions()[Element.root().internal_object()];
}

// The wait window of a whole picture routine, in builds that show it so.
bool wholeRoutineWait() {
    return waitHooks().WholeRoutine;
}

bool pathsKey(const QString& Key, QString* Value) {
    TIniFile Ini(GetCommonIniFileName());
    if (!Ini.ValueExists(QStringLiteral("PATHS"), Key))
        return false;
    *Value = Ini.ReadString(QStringLiteral("PATHS"), Key, QString());
    return true;
}

QString withSlash(QString Folder) {
    Folder.replace(u'\\', u'/');
    if (!Folder.endsWith(u'/'))
        Folder += u'/';
    return Folder;
}

// Extension of the file name part, with its dot ("" when none).
QString fileExt(const QString& Path) {
    const QString Name = QFileInfo(Path).fileName();
    const qsizetype Dot = Name.lastIndexOf(u'.');
    return Dot < 0 ? QString() : Name.mid(Dot);
}

bool readWholeFile(const QString& Path, QByteArray* Data) {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly))
        return false;
    *Data = F.readAll();
    return F.error() == QFileDevice::NoError;
}

quint32 rd32(const uchar* p) {
    return qFromLittleEndian<quint32>(p);
}
quint16 rd16(const uchar* p) {
    return qFromLittleEndian<quint16>(p);
}

// Every plain, visible file of Folder, by name.
QFileInfoList plainFiles(const QString& Folder) {
    QDir Dir(Folder);
    return Dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

void SetResourceWaitHooks(TResourceWaitHooks Hooks) {
    waitHooks() = std::move(Hooks);
}

bool PictureSizeAllowed(qint64 Width, qint64 Height, QString* Error) {
    if (Width > 0 && Height > 0 && Width <= MaxPictureSide && Height <= MaxPictureSide &&
        Width * Height <= MaxPicturePixels)
        return true;
    if (Error)
        *Error =
            Width <= 0 || Height <= 0
                ? QStringLiteral("picture size %1 x %2 out of range").arg(Width).arg(Height)
                : QStringLiteral("picture of %1 x %2 pixels is larger than the limit of %3 pixels a side "
                                 "and %4 pixels in all")
                      .arg(Width)
                      .arg(Height)
                      .arg(MaxPictureSide)
                      .arg(MaxPicturePixels);
    return false;
}

bool IsPictureFileName(const QString& Name) {
    static const char* const Extensions[] = {".bmp", ".png", ".jpg", ".jpeg", ".gif", ".b32"};
    for (const char* E : Extensions)
        if (fileExt(Name).compare(QLatin1String(E), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool IsSoundFileName(const QString& Name) {
    return fileExt(Name).compare(QLatin1String(".wav"), Qt::CaseInsensitive) == 0;
}

bool ResourceKeyExists(const QString& Key) {
    QString V;
    return pathsKey(Key, &V);
}

QString ResourceFolder(const QString& Key) {
    QString V;
    // A blank value names no folder: the program folder, never the root of the file system.
    if (!pathsKey(Key, &V) || V.trimmed().isEmpty())
        return GetProgramFolder();
    return withSlash(ProgramRelativePath(withSlash(V)));
}

QString ResourceFolderFile(const QString& Key, const QString& FileName) {
    return ResourceFolder(Key) + FileName;
}

bool IsPlainResourceName(const QString& Name) {
    return !Name.isEmpty() && !Name.contains(u'/') && !Name.contains(u'\\') &&
           !Name.contains(QStringLiteral("..")) && Name != QStringLiteral(".");
}

QString ResolveFileCase(const QString& Path) {
    if (QFileInfo::exists(Path))
        return Path;
    const QFileInfo Info(Path);
    QDir Dir = Info.dir();
    if (!Dir.exists()) {
        // The folder itself may differ in case ("sensors" for "SENSORS").
        const QString Folder = ResolveFileCase(QDir::cleanPath(Info.path()));
        if (Folder == QDir::cleanPath(Info.path()) || !QFileInfo(Folder).isDir())
            return Path;
        Dir = QDir(Folder);
    }
    const QString Name = Info.fileName();
    const QStringList Entries =
        Dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString& E : Entries)
        if (E.compare(Name, Qt::CaseInsensitive) == 0)
            return Dir.filePath(E);
    return Path;
}

bool LoadFileToStream(const QString& FileName, QByteArray* Stream, QString* Why) {
    if (!Stream)
        return false;
    Stream->clear();
    QString Path = ResolveFileCase(ProgramRelativePath(FileName));
    const auto fail = [&](const QString& Reason) {
        Stream->clear();
        if (Why)
            *Why = QStringLiteral("\"%1\" %2").arg(QDir::toNativeSeparators(Path), Reason);
        return false;
    };
    if (!QFileInfo::exists(Path)) {
        const QString Seed = ResolveFileCase(ChangeFileExt(Path, QStringLiteral(".init")));
        if (QFileInfo::exists(Seed))
            QFile::rename(Seed, Path);
    }
    if (!QFileInfo::exists(Path))
        return fail(QStringLiteral("does not exist"));
    if (!QFileInfo(Path).isFile())
        return fail(QStringLiteral("is not a file"));
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot be read: ") + F.errorString());
    *Stream = F.readAll();
    if (F.error() != QFileDevice::NoError)
        return fail(QStringLiteral("cannot be read: ") + F.errorString());
    if (Stream->isEmpty())
        return fail(QStringLiteral("is empty"));
    return true;
}

bool LoadSchemeFolderFile(const QString& FileName, QByteArray* Stream, QString* Why) {
    return LoadFileToStream(ResourceFolderFile(QStringLiteral("SCHEME"), FileName), Stream, Why);
}

bool LoadConfigFolderFile(const QString& FileName, QByteArray* Stream) {
    return LoadFileToStream(ResourceFolderFile(QStringLiteral("CONFIG"), FileName), Stream);
}

bool LoadDescriptionFile(const QString& FileName, QByteArray* Stream) {
    Stream->clear();
    if (FileName.trimmed().isEmpty())
        return false;
    if (!IsPlainResourceName(FileName)) {
        WriteErrorLog(QStringLiteral("Device description \"") + FileName +
                      QStringLiteral("\" refused: not a plain file name"));
        return false;
    }
    return LoadConfigFolderFile(FileName, Stream);
}

bool SaveStreamToFile(const QString& FileName, const QByteArray& Stream, QString* Error) {
    return WriteWholeFile(ResolveFileCase(ProgramRelativePath(FileName)), Stream, Error);
}

bool SaveSchemeFolderFile(const QString& FileName, const QByteArray& Stream, QString* Error) {
    return SaveStreamToFile(ResourceFolderFile(QStringLiteral("SCHEME"), FileName), Stream, Error);
}

// --- ".b32" ------------------------------------------------------------------------------

namespace {

constexpr int B32HeaderBytes = 54;

// The ".b32" header of a picture of W x H pixels into p (B32HeaderBytes bytes, zeroed before).
void writeB32Header(uchar* p, quint32 W, quint32 H) {
    const quint32 PixelBytes = 4 * W * H;
    p[0] = 'B';
    p[1] = 'M';
    qToLittleEndian<quint32>(B32HeaderBytes + PixelBytes, p + 2);
    qToLittleEndian<quint32>(B32HeaderBytes, p + 10);
    qToLittleEndian<quint32>(40, p + 14);
    qToLittleEndian<qint32>(static_cast<qint32>(W), p + 18);
    qToLittleEndian<qint32>(-static_cast<qint32>(H), p + 22);
    qToLittleEndian<quint16>(1, p + 26);
    qToLittleEndian<quint16>(32, p + 28);
    qToLittleEndian<quint32>(PixelBytes, p + 34);
}

// One row of ARGB32 pixels as the ".b32" stores them: blue, green, red, alpha.
void encodeRow(const QRgb* Line, int W, uchar* px) {
    for (int x = 0; x < W; ++x) {
        const QRgb c = Line[x];
        *px++ = static_cast<uchar>(qBlue(c));
        *px++ = static_cast<uchar>(qGreen(c));
        *px++ = static_cast<uchar>(qRed(c));
        *px++ = static_cast<uchar>(qAlpha(c));
    }
}

// What the fourth byte of a 32-bit bitmap's pixels means.
enum class TAlphaByte {
    Alpha,      // the ".b32" layout: alpha as stored
    IfAnyIsSet, // a BMP that does not say: alpha where some pixel's byte is not 0, else opaque
};

// An uncompressed 32-bit bitmap, bottom-up or top-down, its header (and the size bounds)
// validated before it allocates. InfoSizes: the info header sizes taken.
bool decodeBitmap32(const QByteArray& Data, std::initializer_list<quint32> InfoSizes, TAlphaByte AlphaByte,
                    QImage* Image, QString* Error) {
    auto fail = [Error](const char* Why) {
        if (Error)
            *Error = QString::fromLatin1(Why);
        return false;
    };
    if (Data.size() < B32HeaderBytes)
        return fail("file too short for a bitmap header");
    const uchar* p = reinterpret_cast<const uchar*>(Data.constData());
    if (p[0] != 'B' || p[1] != 'M')
        return fail("not a bitmap file");
    const quint32 Offset = rd32(p + 10);
    const qint32 W = static_cast<qint32>(rd32(p + 18));
    const qint32 RawH = static_cast<qint32>(rd32(p + 22));
    if (std::find(InfoSizes.begin(), InfoSizes.end(), rd32(p + 14)) == InfoSizes.end() || rd16(p + 26) != 1 ||
        rd16(p + 28) != 32 || rd32(p + 30) != 0)
        return fail("not an uncompressed 32-bit bitmap");
    const qint64 H = RawH < 0 ? -static_cast<qint64>(RawH) : RawH;
    // The writer's bounds: every copy written reads back, nothing larger is allocated.
    if (QString Why; !PictureSizeAllowed(W, H, &Why)) {
        if (Error)
            *Error = Why;
        return false;
    }
    const qint64 Bytes = 4LL * W * H;
    if (Offset < 14 + rd32(p + 14) || static_cast<qint64>(Offset) + Bytes > Data.size())
        return fail("bitmap pixels missing");
    QImage Img(W, static_cast<int>(H), QImage::Format_ARGB32);
    if (Img.isNull())
        return fail("out of memory for the bitmap");
    const uchar* px = p + Offset;
    uchar AlphaSet = 0;
    for (qint64 row = 0; row < H; ++row) {
        const int y = static_cast<int>(RawH < 0 ? row : H - 1 - row);
        QRgb* Line = reinterpret_cast<QRgb*>(Img.scanLine(y));
        for (qint32 x = 0; x < W; ++x, px += 4) {
            Line[x] = qRgba(px[2], px[1], px[0], px[3]);
            AlphaSet |= px[3];
        }
    }
    if (AlphaByte == TAlphaByte::IfAnyIsSet && AlphaSet == 0)
        for (int y = 0; y < Img.height(); ++y) {
            QRgb* Line = reinterpret_cast<QRgb*>(Img.scanLine(y));
            for (int x = 0; x < W; ++x)
                Line[x] |= 0xFF000000u;
        }
    *Image = std::move(Img);
    return true;
}

// A BMP whose pixels decodeBitmap32 reads: 32 bits, no compression, an info header Qt knows
// (40, 108 or 124 bytes) that gives the fourth byte no meaning (no alpha mask). The BMP rule:
// that byte is alpha only where some pixel's byte is not 0; all 0 is the usual way to store
// 32-bit pixels without alpha, shown opaque as image viewers show them.
bool isBitmap32WithoutAlphaMask(const QByteArray& Data) {
    if (Data.size() < B32HeaderBytes || !Data.startsWith("BM"))
        return false;
    const uchar* p = reinterpret_cast<const uchar*>(Data.constData());
    const quint32 InfoSize = rd32(p + 14);
    if ((InfoSize != 40 && InfoSize != 108 && InfoSize != 124) || rd16(p + 28) != 32 || rd32(p + 30) != 0)
        return false;
    return InfoSize == 40 || (Data.size() >= 14 + 56 && rd32(p + 14 + 52) == 0);
}

} // namespace

QByteArray EncodeB32(const QImage& Image) {
    const QImage Img = Image.convertToFormat(QImage::Format_ARGB32);
    const quint32 W = static_cast<quint32>(Img.width());
    const quint32 H = static_cast<quint32>(Img.height());
    QByteArray Out(static_cast<qsizetype>(B32HeaderBytes + 4LL * W * H), '\0');
    uchar* p = reinterpret_cast<uchar*>(Out.data());
    writeB32Header(p, W, H);
    for (quint32 y = 0; y < H; ++y)
        encodeRow(reinterpret_cast<const QRgb*>(Img.constScanLine(static_cast<int>(y))), static_cast<int>(W),
                  p + B32HeaderBytes + 4LL * W * y);
    return Out;
}

bool DecodeB32(const QByteArray& Data, QImage* Image, QString* Error) {
    return decodeBitmap32(Data, {40}, TAlphaByte::Alpha, Image, Error);
}

namespace {

// Decodes the bytes of a picture file whose name ends in Ext (with its dot). The format comes
// from the content, and the size from the header, checked against the bounds before anything is
// decoded: a header without a size we can read is refused, never decoded to find out, and so is
// data that cannot hold the pixels its header claims (a decoder would fill them out). The
// picture carries no colour space: its ".b32" copy cannot, and every later load reads the copy.
bool decodePicture(const QByteArray& Data, const QString& FileExt, QImage* Image, QString* Error) {
    const QString Ext = FileExt.toLower();
    if (Ext == QLatin1String(".b32"))
        return DecodeB32(Data, Image, Error);
    const auto refused = [Error](const QString& Why) {
        if (Error)
            *Error = Why + QStringLiteral(", refused from its header, nothing decoded");
        return false;
    };
    TPictureHeader Header;
    QString Why;
    if (!ReadPictureHeader(Data, &Header, &Why))
        return refused(QStringLiteral("not a picture (%1)").arg(Why));
    if (!PictureSizeAllowed(Header.Width, Header.Height, &Why))
        return refused(Why);
    if (!PictureDataHoldsPixels(Data, Header, &Why)) {
        if (Error)
            *Error = QStringLiteral("data ends before its pixels do (%1), nothing decoded").arg(Why);
        return false;
    }
    if (Header.Format == "bmp" && isBitmap32WithoutAlphaMask(Data))
        return decodeBitmap32(Data, {40, 108, 124}, TAlphaByte::IfAnyIsSet, Image, Error);
    // Qt's own allocation limit stands below the building plans we take; our bounds decide.
    static const bool LimitRaised = [] {
        const int Mb = static_cast<int>(8 * MaxPicturePixels / (1024 * 1024));
        if (QImageReader::allocationLimit() < Mb)
            QImageReader::setAllocationLimit(Mb);
        return true;
    }();
    Q_UNUSED(LimitRaised);
    // A GIF is decoded at the size of its first image (a copy of the bytes only when its screen
    // is larger, or the image not at its corner).
    QByteArray Bytes = Data;
    if (Header.Format == "gif")
        FitGifScreenToImage(&Bytes);
    QBuffer Buffer;
    Buffer.setData(Bytes);
    Buffer.open(QIODevice::ReadOnly);
    // The decoder of the header just read, whatever the name says.
    QImageReader Reader(&Buffer, Header.Format);
    Reader.setDecideFormatFromContent(false);
    const QSize Size = Reader.size();
    if (Size.isValid() && !PictureSizeAllowed(Size.width(), Size.height(), &Why))
        return refused(Why);
    QImage Img;
    if (!Reader.read(&Img) || Img.isNull()) {
        if (Error)
            *Error = QStringLiteral("not a picture (%1)").arg(Reader.errorString());
        return false;
    }
    if (!PictureSizeAllowed(Img.width(), Img.height(), Error))
        return false;
    Img = std::move(Img).convertToFormat(QImage::Format_ARGB32);
    Img.setColorSpace(QColorSpace());
    *Image = std::move(Img);
    return true;
}

// A file that holds a picture (judged from its first bytes, nothing decoded).
bool looksLikePicture(const QString& Path) {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly))
        return false;
    if (F.peek(2) == "BM")
        return true;
    QImageReader Reader(&F);
    Reader.setDecideFormatFromContent(true);
    return Reader.canRead();
}

// Whether the ".b32" file Path holds Image exactly as EncodeB32 writes it, pixel for pixel, and
// the copy's reader takes its size; read a row at a time, so that a second copy of a large
// picture is never held. Else false with the reason in *Error.
bool copyReadsBack(const QString& Path, const QImage& Image, QString* Error) {
    const QImage Img = Image.convertToFormat(QImage::Format_ARGB32);
    const int W = Img.width();
    const int H = Img.height();
    if (!PictureSizeAllowed(W, H, Error))
        return false;
    const qint64 Expected = B32HeaderBytes + 4LL * W * H;
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly)) {
        *Error = F.errorString();
        return false;
    }
    if (F.size() != Expected) {
        *Error = QStringLiteral("%1 bytes instead of %2").arg(F.size()).arg(Expected);
        return false;
    }
    QByteArray Written(B32HeaderBytes, '\0');
    writeB32Header(reinterpret_cast<uchar*>(Written.data()), static_cast<quint32>(W),
                   static_cast<quint32>(H));
    if (F.read(B32HeaderBytes) != Written) {
        *Error = QStringLiteral("another header");
        return false;
    }
    Written.resize(4LL * W);
    QByteArray Read(4LL * W, '\0');
    for (int y = 0; y < H; ++y) {
        encodeRow(reinterpret_cast<const QRgb*>(Img.constScanLine(y)), W,
                  reinterpret_cast<uchar*>(Written.data()));
        if (F.read(Read.data(), Read.size()) != Read.size()) {
            *Error = F.errorString();
            return false;
        }
        if (Read != Written) {
            *Error = QStringLiteral("other pixels");
            return false;
        }
    }
    return true;
}

// Makes the ".b32" copy of the picture file Path from its decoded picture Img; the source goes
// only once the copy has been read back whole. A copy that cannot be written, or does not read
// back, is logged; the source then stays. A file that is a copy already (any letter case) is
// left alone: converting it onto itself and deleting the source would delete the picture where
// names ignore case.
void keepCopy(const QString& Path, const QImage& Img) {
    if (fileExt(Path).compare(QLatin1String(".b32"), Qt::CaseInsensitive) == 0)
        return;
    const QString Target = ChangeFileExt(Path, QStringLiteral(".b32"));
    QString Error;
    if (!WriteWholeFile(Target, EncodeB32(Img), &Error)) {
        WriteErrorLog(QStringLiteral("Picture cache ") + Error);
    } else if (!copyReadsBack(Target, Img, &Error)) {
        WriteErrorLog(
            QStringLiteral("Picture cache %1 does not read back (%2); %3 kept").arg(Target, Error, Path));
        QFile::remove(Target);
    } else {
        QFile::remove(Path);
    }
}

} // namespace

bool LoadBitmap32(const QString& Path, QImage* Image, QString* Error) {
    if (QFileInfo(Path).size() > MaxPictureFileBytes) {
        if (Error)
            *Error = QStringLiteral("file larger than %1 bytes").arg(MaxPictureFileBytes);
        return false;
    }
    QByteArray Data;
    if (!readWholeFile(Path, &Data)) {
        if (Error)
            *Error = QStringLiteral("cannot read the file");
        return false;
    }
    return decodePicture(Data, fileExt(Path), Image, Error);
}

bool PictureFileUsable(const QString& FileName, QString* Error) {
    const TWaitWindow Wait(wholeRoutineWait());
    const QString Path = ResolveFileCase(ProgramRelativePath(FileName));
    const auto fail = [Error](const QString& Why) {
        if (Error)
            *Error = Why;
        return false;
    };
    if (!QFileInfo(Path).isFile())
        return fail(QStringLiteral("no such file"));
    if (!IsPictureFileName(Path))
        return fail(QStringLiteral("the name has no picture extension"));
    QImage Img;
    if (!LoadBitmap32(Path, &Img, Error))
        return false;
    // A picture whose every pixel is fully transparent would show nothing at all.
    for (int y = 0; y < Img.height(); ++y) {
        const QRgb* Line = reinterpret_cast<const QRgb*>(Img.constScanLine(y));
        for (int x = 0; x < Img.width(); ++x)
            if (qAlpha(Line[x]) != 0)
                return true;
    }
    return fail(QStringLiteral("every pixel is fully transparent, the picture would show nothing"));
}

bool LoadPicture(const QString& FileName, QImage* Image) {
    const TWaitWindow Wait(wholeRoutineWait());
    *Image = QImage();
    const QString Source = ResolveFileCase(ProgramRelativePath(FileName));
    const QString Copy = ResolveFileCase(ChangeFileExt(Source, QStringLiteral(".b32")));
    QString Path = QFileInfo(Copy).isFile() ? Copy : Source;
    if (!QFileInfo(Path).isFile())
        return false;
    // Only pictures are converted (and their files replaced by the copies).
    if (!IsPictureFileName(Source)) {
        WriteErrorLog(QStringLiteral("Picture %1 not loaded: the name has no picture extension").arg(Source));
        return false;
    }
    QString Error;
    QImage Img;
    if (!LoadBitmap32(Path, &Img, &Error)) {
        WriteErrorLog(QStringLiteral("Picture %1 not loaded: %2").arg(Path, Error));
        // A damaged copy whose source is still there: the source is converted again.
        if (Path == Source || !QFileInfo(Source).isFile() || !LoadBitmap32(Source, &Img, &Error))
            return false;
        Path = Source;
    }
    keepCopy(Path, Img);
    *Image = Img;
    return !Img.isNull();
}

bool LoadPictureStream(const QString& FileName, QByteArray* Stream) {
    if (!Stream)
        return false;
    Stream->clear();
    QImage Img;
    if (!LoadPicture(FileName, &Img))
        return false;
    *Stream = EncodeB32(Img);
    return !Stream->isEmpty();
}

// --- embedded pictures ---------------------------------------------------------------------

QString EncodeEmbeddedBytes(const QByteArray& Bytes) {
    QString Text(Bytes.size() * 2, Qt::Uninitialized);
    QChar* out = Text.data();
    for (const char c : Bytes) {
        const uchar b = static_cast<uchar>(c);
        *out++ = QChar(0x20 + (b >> 4));
        *out++ = QChar(0x20 + (b & 0x0F));
    }
    return Text;
}

QByteArray DecodeEmbeddedText(const QString& Text) {
    QByteArray Out;
    Out.reserve(Text.size() / 2);
    for (qsizetype i = 0; i + 1 < Text.size(); i += 2) {
        const int c1 = Text[i].unicode() - 0x20;
        const int c2 = Text[i + 1].unicode() - 0x20;
        Out.append(static_cast<char>((c1 * 16 + c2) & 0xFF));
    }
    return Out;
}

bool ExtractEmbeddedPicture(const QString& FileName, pugi::xml_node Element, QImage* Image) {
    const TWaitWindow Whole(wholeRoutineWait());
    *Image = QImage();
    if (!IsPlainResourceName(FileName)) {
        WriteErrorLog(QStringLiteral("Picture name refused (not a plain file name): %1").arg(FileName));
        return false;
    }
    const pugi::xml_node Embedded = TavoXml::FirstElementChild(Element, "image");
    if (!Embedded)
        return false;
    if (!IsPictureFileName(FileName)) {
        WriteErrorLog(QStringLiteral("Embedded picture %1 not extracted: the name has no picture extension")
                          .arg(FileName));
        return false;
    }
    const QString Path = ResolveFileCase(ResourceFolderFile(QStringLiteral("IMAGES"), FileName));
    const QString Copy = ResolveFileCase(ChangeFileExt(Path, QStringLiteral(".b32")));
    if (QFileInfo(Copy).isFile()) {
        if (LoadPicture(Path, Image))
            return true;
        // A damaged copy (logged by the loader) is made anew from the embedded picture rather
        // than costing the scheme its picture.
        QFile::remove(Copy);
    }
    {
        TWaitWindow Wait;
        const QByteArray Bytes = DecodeEmbeddedText(QString::fromUtf8(Embedded.text().get()));
        // An embedded text that is no picture must not overwrite a picture file of that name.
        QImage Img;
        QString Error;
        if (!decodePicture(Bytes, fileExt(Path), &Img, &Error)) {
            WriteErrorLog(QStringLiteral("Embedded picture %1 not used: %2").arg(FileName, Error));
            return false;
        }
        // A file of that name that is no picture (a scheme, a program) is never written over.
        if (QFileInfo(Path).exists() && (!QFileInfo(Path).isFile() || !looksLikePicture(Path))) {
            WriteErrorLog(QStringLiteral("Embedded picture %1 not extracted: %2 exists and is not a picture")
                              .arg(FileName, Path));
            return false;
        }
        QDir().mkpath(QFileInfo(Path).path());
        if (!WriteWholeFile(Path, Bytes, &Error)) {
            // A folder we cannot write: show the picture from memory, nothing cached.
            WriteErrorLog(QStringLiteral("Picture ") + Error);
            *Image = Img;
            return true;
        }
        // Converted from the picture just decoded, not decoded a second time.
        keepCopy(Path, Img);
        *Image = Img;
    }
    return true;
}

bool ExtractEmbeddedImage(const QString& FileName, pugi::xml_node Element, QByteArray* Stream) {
    if (!Stream)
        return false;
    Stream->clear();
    QImage Img;
    if (ExtractEmbeddedPicture(FileName, Element, &Img))
        *Stream = EncodeB32(Img);
    return !Stream->isEmpty();
}

bool EmbedImageFile(const QString& FileName, pugi::xml_node Element) {
    const TWaitWindow Whole(wholeRoutineWait());
    const QString Source = ResolveFileCase(ProgramRelativePath(FileName));
    QByteArray Bytes;
    if (!readWholeFile(Source, &Bytes))
        return false;
    const QString CopyName = ChangeFileExt(QFileInfo(Source).fileName(), QStringLiteral(".b32"));
    const QString Copy = ResolveFileCase(ResourceFolderFile(QStringLiteral("IMAGES"), CopyName));
    if (QFileInfo(Copy).isFile())
        QFile::remove(Copy);
    pugi::xml_node Embedded = TavoXml::FirstElementChild(Element, "image");
    if (!Embedded)
        Embedded = Element.append_child("image");
    {
        TWaitWindow Wait;
        Embedded.text().set(EncodeEmbeddedBytes(Bytes).toUtf8().constData());
    }
    pictureChanged(Element);
    return !Bytes.isEmpty();
}

void RemoveEmbeddedImage(pugi::xml_node Element) {
    if (const pugi::xml_node Embedded = TavoXml::FirstElementChild(Element, "image")) {
        Element.remove_child(Embedded);
        pictureChanged(Element);
    }
}

quint64 EmbeddedPictureRevision(pugi::xml_node Node) {
    const auto it = pictureRevisions().find(Node.root().internal_object());
    return it == pictureRevisions().end() ? 0 : it->second;
}

bool CacheMapBitmap(QString& FileName) {
    TWaitWindow Wait;
    const QString Source = ResolveFileCase(ProgramRelativePath(FileName));
    if (!QFileInfo(Source).isFile())
        return false;
    QImage Img;
    QString Error;
    if (!LoadBitmap32(Source, &Img, &Error)) {
        WriteErrorLog(QStringLiteral("Picture %1 not loaded: %2").arg(Source, Error));
        return false;
    }
    const QString Target = ResourceFolderFile(
        QStringLiteral("IMAGES"), ChangeFileExt(QFileInfo(Source).fileName(), QStringLiteral(".b32")));
    const QString Existing = ResolveFileCase(Target);
    QDir().mkpath(QFileInfo(Target).path());
    if (!WriteWholeFile(Target, EncodeB32(Img), &Error)) {
        WriteErrorLog(QStringLiteral("Picture cache ") + Error);
        return false;
    }
    // A copy under the name in another letter case goes once the new one is there.
    if (Existing != Target && Existing != Source && QFileInfo(Existing).isFile())
        QFile::remove(Existing);
    FileName = Target;
    return true;
}

namespace {

// One log line for the files a loader passed over: their names (the first few) and why.
class TSkipped {
public:
    explicit TSkipped(QString What) : FWhat(std::move(What)) {}
    void Add(const QString& Name) {
        if (FNames.size() < 10)
            FNames << Name;
        ++FCount;
    }
    ~TSkipped() {
        if (FCount == 0)
            return;
        QString Names = FNames.join(QStringLiteral(", "));
        if (FCount > FNames.size())
            Names += QStringLiteral(" and %1 more").arg(FCount - FNames.size());
        WriteErrorLog(QStringLiteral("%1: %2 files skipped: %3").arg(FWhat).arg(FCount).arg(Names));
    }

private:
    QString FWhat;
    QStringList FNames;
    int FCount = 0;
};

} // namespace

void LoadSensorImages(TPictureList& List) {
    const QString Folder =
        ResourceKeyExists(QStringLiteral("IMAGES"))
            ? ResolveFileCase(ResourceFolder(QStringLiteral("IMAGES")) + QStringLiteral("SENSORS"))
            : GetProgramFolder();
    TSkipped Skipped(QStringLiteral("State pictures in %1 (no picture extension)").arg(Folder));
    for (const QFileInfo& F : plainFiles(Folder)) {
        if (!IsPictureFileName(F.fileName())) {
            Skipped.Add(F.fileName());
            continue;
        }
        QImage Img;
        QString Error;
        if (!LoadBitmap32(F.filePath(), &Img, &Error)) {
            WriteErrorLog(QStringLiteral("State picture %1 skipped: %2").arg(F.filePath(), Error));
            continue;
        }
        List.Add(F.completeBaseName(), Img);
    }
}

void LoadSoundStreams(TSoundList& List) {
    const QString Folder = ResourceFolder(QStringLiteral("SOUNDS"));
    TSkipped Skipped(QStringLiteral("Sounds in %1 (not a sound file of at most %2 bytes)")
                         .arg(Folder)
                         .arg(MaxSoundFileBytes));
    for (const QFileInfo& F : plainFiles(Folder)) {
        if (!IsSoundFileName(F.fileName()) || F.size() > MaxSoundFileBytes) {
            Skipped.Add(F.fileName());
            continue;
        }
        QByteArray Data;
        LoadFileToStream(F.filePath(), &Data);
        List.Add(F.completeBaseName(), Data);
    }
}

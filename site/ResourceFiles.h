#pragma once
// Resource files of the programs: the common file loader with its ".init" seed, the SCHEME,
// CONFIG, IMAGES and SOUNDS folders of "common.ini" [PATHS], the ".b32" picture cache, pictures
// embedded in the scheme, the state pictures and the sounds.
//
// Relative names are taken from the program folder (GetProgramFolder()); the current directory
// is never changed. A folder key that is missing means the program folder itself. Picture and
// sound names taken from the scheme must be plain file names: a name with a path separator or
// ".." is refused with an error-log line. A file that is not found under its exact name is looked
// up in its folder without regard to case.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

#include <pugixml.hpp>

#include "TNamedList.h"

// State pictures by name (file name without extension); each is drawn with the colour of its
// top-left pixel as transparent colour. QImage::Format_ARGB32.
using TPictureList = TNamedList<QImage>;
// Sounds by name: the whole file.
using TSoundList = TNamedList<QByteArray>;

// The "Please wait" window while pictures are written, set by the program (none: nothing shown).
// Show receives the translated text "Please wait". Calls nest: the window is shown once and
// hidden when the outermost routine that showed it ends.
struct TResourceWaitHooks {
    std::function<void(const QString& Text)> Show;
    std::function<void()> Hide;
    // The window covers every picture routine from its start to its end, also when nothing
    // has to be written or decoded (the editor's build: loading, extracting and embedding a
    // picture); false: only while a picture is written out or converted.
    bool WholeRoutine = false;
};
void SetResourceWaitHooks(TResourceWaitHooks Hooks);

// --- bounds --------------------------------------------------------------------------------
// The largest picture decoded, from any file or embedded text: sides up to 32767 pixels and
// 64 mega pixels in all (a building plan of 8000 x 8000; 256 MiB as a 32-bit bitmap). The ".b32"
// writer and reader take the same sizes, so every copy written reads back.
constexpr int MaxPictureSide = 32767;
constexpr qint64 MaxPicturePixels = 64LL * 1024 * 1024;
// The largest picture or sound file read at all.
constexpr qint64 MaxPictureFileBytes = 4 * MaxPicturePixels + 1024 * 1024;
constexpr qint64 MaxSoundFileBytes = 16LL * 1024 * 1024;
// True when a picture of that size may be decoded; else false with the reason in *Error.
bool PictureSizeAllowed(qint64 Width, qint64 Height, QString* Error = nullptr);
// A name with a picture extension (".bmp", ".png", ".jpg", ".jpeg", ".gif", ".b32", any case).
bool IsPictureFileName(const QString& Name);
// A name with a sound extension (".wav", any case).
bool IsSoundFileName(const QString& Name);

// --- folders -------------------------------------------------------------------------------
// The folder of a [PATHS] key of "common.ini", absolute, ending in '/'; the program folder when
// the key is missing or its value is blank. Read anew on every call.
QString ResourceFolder(const QString& Key);
bool ResourceKeyExists(const QString& Key);
// Folder of Key followed by FileName.
QString ResourceFolderFile(const QString& Key, const QString& FileName);
// True for a non-empty name without '/', '\\' and "..": a name that stays inside its folder.
bool IsPlainResourceName(const QString& Name);
// Path itself when it exists, else the entry of its folder whose name matches without regard to
// case, else Path.
QString ResolveFileCase(const QString& Path);

// --- loaders -------------------------------------------------------------------------------
// Reads the whole file into *Stream (replacing its content); true when it holds at least one byte.
// A missing file whose seed (same name with ".init") exists gets the seed moved to its name first.
// On failure *Why (when given) names the file and the reason.
bool LoadFileToStream(const QString& FileName, QByteArray* Stream, QString* Why = nullptr);
bool LoadSchemeFolderFile(const QString& FileName, QByteArray* Stream, QString* Why = nullptr);
bool LoadConfigFolderFile(const QString& FileName, QByteArray* Stream);
// A device description of the CONFIG folder; a name that would leave the folder is refused with
// an error-log line.
bool LoadDescriptionFile(const QString& FileName, QByteArray* Stream);

// --- writers -------------------------------------------------------------------------------
// Writes Stream as the file FileName (relative names from the program folder), atomically: a
// temporary file is written and then renamed over the old one, so a failure (a full disk, a
// folder that cannot be written) leaves the old file whole (WriteWholeFile). False with the file
// and the reason in Error.
bool SaveStreamToFile(const QString& FileName, const QByteArray& Stream, QString* Error = nullptr);
// The same for a file of the SCHEME folder (an existing file of that name in another letter case
// is the one replaced).
bool SaveSchemeFolderFile(const QString& FileName, const QByteArray& Stream, QString* Error = nullptr);

// --- pictures ------------------------------------------------------------------------------
// The ".b32" layout: a top-down 32-bit BMP with a 40-byte info header.
QByteArray EncodeB32(const QImage& Image);
// Validates the header (and the size bounds above) before it allocates; also accepts a
// bottom-up 32-bit BMP. The fourth byte of each pixel is its alpha, as stored.
bool DecodeB32(const QByteArray& Data, QImage* Image, QString* Error = nullptr);
// Decodes a picture file (".b32" directly; BMP, PNG, JPEG and GIF as their content says,
// whatever the extension) into ARGB32, without a colour space (the pixels as the file holds
// them; the ".b32" copy carries no colour space either). The size is read from the header first
// (a top-down bitmap's negative height as its magnitude): a picture beyond the bounds above, or
// one whose header gives no size, is refused before anything is decoded, with the size or the
// reason and "refused from its header, nothing decoded" in *Error. Data that cannot hold the
// pixels its header claims (a file cut short, a few bytes for a large picture) is refused before
// decoding too, with "data ends before its pixels do (...)" (PictureDataHoldsPixels); other
// refusals carry the decoder's reason. A GIF is its first image (a larger screen holds no
// pixels). A 32-bit uncompressed BMP whose header has no alpha mask is opaque unless the fourth
// byte of some pixel is not 0 (then that byte is alpha); with an alpha mask the mask decides.
bool LoadBitmap32(const QString& Path, QImage* Image, QString* Error = nullptr);
// Whether the picture file FileName (relative names from the program folder) can be given to a
// map or an item: it exists, its name has a picture extension (an embedded picture is extracted
// only under such a name), it decodes within the bounds above and would show something (not
// every pixel fully transparent). Nothing is written or kept. False with the reason in *Error.
bool PictureFileUsable(const QString& FileName, QString* Error = nullptr);

// Loads FileName, using its ".b32" copy when present; a file that is not yet a copy is converted
// into its ".b32" copy, which replaces it once the copy has been read back and holds the same
// pixels (when the copy cannot be written or read the source file stays and the picture is still
// returned). A file that is not a picture, or whose name has no picture extension, is logged with
// the reason and gives false; a damaged copy whose source is still there is replaced by
// converting the source again. At most about twice the decoded picture is held at once: the
// picture and its encoded copy while it is written; the copy is read back a row at a time.
bool LoadPicture(const QString& FileName, QImage* Image);
// The same, the picture written into *Stream in the ".b32" layout.
bool LoadPictureStream(const QString& FileName, QByteArray* Stream);

// Text form of an embedded picture: every byte as two characters 0x20 + high nibble,
// 0x20 + low nibble.
QString EncodeEmbeddedBytes(const QByteArray& Bytes);
QByteArray DecodeEmbeddedText(const QString& Text);

// Writes the "image" child of Element out to FileName in the IMAGES folder when that picture has
// no ".b32" copy yet and converts the picture just decoded into its copy (as LoadPicture does);
// else loads the copy. False without an "image" child, and (with a log line,
// nothing written) when the embedded text is not a picture, when FileName has no picture
// extension, or when a file of that name exists that is not a picture (it is never replaced).
bool ExtractEmbeddedPicture(const QString& FileName, pugi::xml_node Element, QImage* Image);
bool ExtractEmbeddedImage(const QString& FileName, pugi::xml_node Element, QByteArray* Stream);
// Embeds the picture file FileName (a full path) into Element's "image" child and deletes the
// ".b32" copy of its name in the IMAGES folder. True when at least one byte was embedded.
bool EmbedImageFile(const QString& FileName, pugi::xml_node Element);
void RemoveEmbeddedImage(pugi::xml_node Element);
// How many times EmbedImageFile and RemoveEmbeddedImage changed an embedded picture of the
// document that holds Node (main thread): a check for changes need not read the pictures' texts.
quint64 EmbeddedPictureRevision(pugi::xml_node Node);
// Converts a new map picture into its ".b32" copy in the IMAGES folder; FileName becomes the
// copy's path. The source file stays. False when the file is missing or was not converted; a copy
// that cannot be written is logged and the copy already there stays.
bool CacheMapBitmap(QString& FileName);

// State pictures: every plain file with a picture extension of the IMAGES folder's "SENSORS"
// sub-folder (the program folder without an IMAGES key), in name order; files that are not
// pictures are logged and skipped.
void LoadSensorImages(TPictureList& List);
// Sounds: every plain file with a sound extension of the SOUNDS folder (the program folder
// without a SOUNDS key). Other files, and sounds larger than MaxSoundFileBytes, are skipped with
// one log line that names them.
void LoadSoundStreams(TSoundList& List);

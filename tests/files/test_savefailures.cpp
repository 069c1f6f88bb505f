// Every kind of file the programs write, written while the process may not write past 1 KiB (a
// full disk, without privileges): each writer says which file failed and why, and the file that
// was there keeps its bytes. The new texts are a few KiB, below the size at which a buffered
// writer would notice the failure before it closes the file.

#include "ReportTestSupport.h"
#include "ResourceFiles.h"
#include "SchemeFile.h"
#include "ServerTestSupport.h"
#include "TDeviceModelErrors.h"
#include "TIniFile.h"
#include "TMainThreadDispatcher.h"
#include "TReportRenderer.h"
#include "TReportXml.h"
#include "TSharedPanelList.h"
#include "TestFileSizeLimit.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr qint64 Limit = 1024;

// Writes the file once; false with the writer's error text.
using TWrite = std::function<bool(QString* Error)>;

struct TWriterCase {
    const char* Name;
    const char* File; // relative to the program folder
    // Lays out the folder (the old file among it) and returns the write to try.
    std::function<TWrite(TServerFolder&)> Prepare;
};

QByteArray filler(int Bytes) {
    return QByteArray(Bytes, 'x');
}

} // namespace

TEST(SavedFiles, UnderAFileSizeLimitEachWriterSaysSoAndTheOldFileKeepsItsBytes) {
    TQtMainThreadDispatcher dispatcher;
    std::unique_ptr<TSharedPanelList> list;
    std::unique_ptr<pugi::xml_document> scheme;
    const TWriterCase cases[] = {
        {"scheme", "scheme/mapobjects.xml",
         [&](TServerFolder& F) -> TWrite {
             F.WriteFile(QStringLiteral("scheme/mapobjects.xml"), "<config><zone name=\"Old\"/></config>\n");
             scheme = std::make_unique<pugi::xml_document>();
             scheme->load_string(
                 ("<config><zone name=\"New\" note=\"" + filler(4000) + "\"/></config>").constData());
             return [&](QString* Error) { return SaveSchemaDocument(*scheme, Error); };
         }},
        {"panel list", "scheme/shareobj.xml",
         [&](TServerFolder& F) -> TWrite {
             // Written back with the encoding's name in capitals, so the new text differs.
             QByteArray xml = PanelListXml({}).replace("encoding=\"UTF-8\"", "encoding=\"utf-8\"");
             xml.insert(xml.indexOf('\n') + 1, "<!-- " + filler(4000) + " -->\n");
             F.WriteList(xml);
             list = std::make_unique<TSharedPanelList>(FastServerEnv(&dispatcher));
             QString error;
             EXPECT_EQ(list->LoadSharedPanelList(&error), TSharedPanelList::Loaded) << error.toStdString();
             return [&](QString* Error) {
                 try {
                     list->SaveSharedPanelList();
                     return true;
                 } catch (const EPlainError& e) {
                     *Error = e.Message();
                     return false;
                 }
             };
         }},
        {"ini file", "TAVOSRV.pos",
         [](TServerFolder& F) -> TWrite {
             F.WriteFile(QStringLiteral("TAVOSRV.pos"), "[frmMain]\r\nXPOS=10\r\n");
             return [&F](QString* Error) {
                 TIniFile ini(F.File(QStringLiteral("TAVOSRV.pos")));
                 ini.WriteString(QStringLiteral("frmMain"), QStringLiteral("NOTE"),
                                 QString::fromLatin1(filler(4000)));
                 return ini.UpdateFile(Error);
             };
         }},
        {"report template", "reports/simple.fr3",
         [](TServerFolder& F) -> TWrite {
             F.WriteFile(QStringLiteral("reports/simple.fr3"), "<old/>\n");
             return [&F](QString* Error) {
                 return SaveReportTemplate(F.File(QStringLiteral("reports/simple.fr3")),
                                           LoadShipped(QStringLiteral("simple.fr3")), Error);
             };
         }},
        {"PDF", "report.pdf",
         [](TServerFolder& F) -> TWrite {
             F.WriteFile(QStringLiteral("report.pdf"), "%PDF old\n");
             return [&F](QString* Error) {
                 // One page with one word: a few KiB.
                 TPreparedReport report;
                 report.Objects.push_back(TReportText{});
                 report.Pages.push_back({{{QRectF(10, 10, 40, 6), 0, QStringLiteral("Total")}}});
                 return ExportReportPdf(F.File(QStringLiteral("report.pdf")), report, QStringLiteral("t"),
                                        Error);
             };
         }},
        {"picture cache", "images/map.b32",
         [](TServerFolder& F) -> TWrite {
             F.WriteFile(QStringLiteral("common.ini"), "[PATHS]\r\nIMAGES=images\r\n");
             F.WriteFile(QStringLiteral("images/map.b32"), "old copy");
             F.WritePicture(QStringLiteral("plans/map.png"), 40, 40, 0xFFFFFFFF, 0xFF0000FF);
             return [&F](QString* Error) {
                 QString name = F.File(QStringLiteral("plans/map.png"));
                 const bool cached = CacheMapBitmap(name);
                 *Error = F.ErrorLog(); // best effort: the failure goes to the error log
                 return cached;
             };
         }},
    };
    for (const TWriterCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TServerFolder folder;
        const TWrite write = c.Prepare(folder);
        const QString file = QString::fromLatin1(c.File);
        const QByteArray old = folder.ReadFile(file);
        ASSERT_FALSE(old.isEmpty());
        QString error;
        bool written = true;
        {
            TFileSizeLimit limit(Limit);
            ASSERT_TRUE(limit.Active());
            written = write(&error);
        }
        EXPECT_FALSE(written);
        EXPECT_TRUE(error.contains(QFileInfo(file).fileName()) &&
                    error.contains(QStringLiteral("File too large")))
            << error.toStdString();
        EXPECT_TRUE(folder.ReadFile(file) == old) << "now " << folder.ReadFile(file).size() << " bytes";
        // Without the limit the same write goes through.
        error.clear();
        EXPECT_TRUE(write(&error)) << error.toStdString();
        EXPECT_TRUE(folder.ReadFile(file) != old);
        list.reset();
    }
}

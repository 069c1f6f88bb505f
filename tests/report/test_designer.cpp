// The template designer driven with the mouse on the offscreen platform, its page dialog, and the
// print preview.

#include "MLfmt.h"
#include "ReportTestSupport.h"
#include "TDesignItems.h"
#include "TIniFile.h"
#include "TReportDesigner.h"
#include "TReportPageDialog.h"
#include "TReportPreview.h"
#include "TReportXml.h"
#include "TestModal.h"
#include "TestProgramFolder.h"
#include "TestWindowLook.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

// Multiplying by k turns millimetres into scene units, so a point XMm across a band lies XMm * k
// scene units from its left edge.
constexpr double k = DesignDotsPerMm;

void SendMouse(QWidget* Target, QEvent::Type Type, const QPoint& At, Qt::MouseButtons Buttons) {
    // Only the press and the release name the left button as the event's own button. A move names
    // none but still reports Buttons as held, so the view sees a drag in progress.
    QMouseEvent e(Type, QPointF(At), QPointF(Target->mapToGlobal(At)),
                  Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Buttons, Qt::NoModifier);
    QApplication::sendEvent(Target, &e);
}

// A press at From, moves in steps to To and a release, in scene coordinates.
void Drag(QGraphicsView* View, const QPointF& From, const QPointF& To) {
    QWidget* port = View->viewport();
    const QPoint a = View->mapFromScene(From);
    const QPoint b = View->mapFromScene(To);
    SendMouse(port, QEvent::MouseButtonPress, a, Qt::LeftButton);
    // Four moves, each a further quarter of the way, rounded to whole pixels. From x 0 to x 40
    // they land at 10, 20, 30 and 40, so the last move is already at To before the release.
    for (int i = 1; i <= 4; ++i)
        SendMouse(port, QEvent::MouseMove, a + (b - a) * i / 4, Qt::LeftButton);
    SendMouse(port, QEvent::MouseButtonRelease, b, Qt::NoButton);
}

void Click(QGraphicsView* View, const QPointF& At) {
    // A press and a release at the same point with no move between them, so nothing is dragged.
    const QPoint p = View->mapFromScene(At);
    SendMouse(View->viewport(), QEvent::MouseButtonPress, p, Qt::LeftButton);
    SendMouse(View->viewport(), QEvent::MouseButtonRelease, p, Qt::NoButton);
}

// A place on a band, in millimetres from its top left corner, in scene coordinates.
QPointF OnBand(TDesignBandItem* Band, double XMm, double YMm) {
    return Band->mapToScene(QPointF(XMm * k, YMm * k));
}

TDesignTextItem* TextNamed(TReportDesigner& D, const QString& Name) {
    // Bands are searched in the order BandItems gives them, and the first text with that name is
    // returned; nullptr when no band has one.
    for (TDesignBandItem* band : D.BandItems())
        for (TDesignTextItem* t : band->TextItems())
            if (t->Text().Name == Name)
                return t;
    return nullptr;
}

struct TOpenDesigner {
    // Members are built in declaration order, so Folder exists before the initializer list calls
    // Folder.File. Destruction runs in reverse, so Designer goes before the folder it saved into.
    explicit TOpenDesigner(const TReportTemplate& T)
        : Template(T), File(Folder.File(QStringLiteral("reports/t.fr3"))) {
        Designer = std::make_unique<TReportDesigner>(Template, File, TReportDesigner::TPreview(), nullptr);
        // Showing the designer and processing events first gives the view its geometry, so
        // mapFromScene in the mouse helpers works on real sizes.
        Designer->show();
        QCoreApplication::processEvents();
    }
    TTestProgramFolder Folder;
    TReportTemplate Template;
    QString File;
    std::unique_ptr<TReportDesigner> Designer;
};

} // namespace

TEST(ReportDesigner, TextsAreAddedMovedAndResizedWithTheMouseAndSaved) {
    TOpenDesigner o(LoadFixture(QStringLiteral("table.fr3")));
    TReportDesigner& d = *o.Designer;
    EXPECT_EQ(d.CurrentTemplate(), o.Template) << "opening a template changes nothing";
    EXPECT_FALSE(d.Modified());

    // "Text", then a click on the data band: a new object there, on the half-millimetre grid.
    TDesignBandItem* data = d.BandItem(TReportBandType::MasterData);
    ASSERT_NE(data, nullptr);
    d.acText->setChecked(true);
    // A click 0.1 mm down into the band puts the new text at Top 0, because the half-millimetre
    // grid rounds 0.1 down.
    Click(d.View(), OnBand(data, 100, 0.1));
    // The Text tool places a single object and then switches itself off.
    EXPECT_FALSE(d.acText->isChecked());
    TDesignTextItem* memo = TextNamed(d, QStringLiteral("Memo1"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->Band(), data);
    EXPECT_EQ(memo->Text().Left, 100);
    EXPECT_EQ(memo->Text().Top, 0);
    EXPECT_EQ(memo->Text().Font, o.Template.DefaultFont);
    EXPECT_TRUE(memo->isSelected());
    EXPECT_TRUE(d.Modified());

    // Dragged 20 mm to the right.
    const QPointF centre = OnBand(data, 100 + 15, 3);
    Drag(d.View(), centre, centre + QPointF(20 * k, 0));
    EXPECT_DOUBLE_EQ(memo->Text().Left, 120);
    EXPECT_DOUBLE_EQ(memo->Text().Top, 0);

    // Resized by its corner grip: 10 mm narrower, 1.5 mm lower.
    const QPointF grip = memo->mapToScene(memo->GripRect().center());
    // Moving the grip 10 mm left and 1.5 mm up leaves the text 30 - 10 = 20 mm wide and 6 - 1.5 =
    // 4.5 mm high.
    Drag(d.View(), grip, grip - QPointF(10 * k, 1.5 * k));
    EXPECT_DOUBLE_EQ(memo->Text().Width, 20);
    EXPECT_DOUBLE_EQ(memo->Text().Height, 4.5);

    // Text and font through the panel.
    d.edText->setPlainText(QStringLiteral("Total: [VALUE]"));
    EXPECT_EQ(memo->Text().Text, QStringLiteral("Total: [VALUE]"));
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPointSizeF(12);
    font.setBold(true);
    d.SetSelectedFont(font);
    EXPECT_EQ(memo->Text().Font.Name, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(memo->Text().Font.Size, 12);
    EXPECT_TRUE(memo->Text().Font.Bold);
    EXPECT_EQ(d.lbFont->text(), QStringLiteral("DejaVu Serif, 12 pt, bold"));
    d.edWidth->setValue(25.5);
    EXPECT_EQ(memo->Text().Width, 25.5);

    // The page turned: the bands take the new width.
    TReportPage page = o.Template.Page;
    page.Orientation = TReportOrientation::Landscape;
    d.SetPage(page);
    // A4 turned to landscape is 297 mm wide, and the band's 277 mm leaves 20 mm for the left and
    // right margins.
    EXPECT_EQ(data->WidthMm(), 277);

    ASSERT_TRUE(d.Save());
    EXPECT_FALSE(d.Modified());
    TReportTemplate saved;
    ASSERT_TRUE(LoadReportTemplate(o.File, saved).Ok());
    EXPECT_EQ(saved, d.CurrentTemplate());
    EXPECT_EQ(saved.Page.Orientation, TReportOrientation::Landscape);
    // Three texts: the fixture's two texts on the data band plus Memo1, which is saved last.
    ASSERT_EQ(saved.FindBand(TReportBandType::MasterData)->Texts.size(), 3);
    EXPECT_EQ(saved.FindBand(TReportBandType::MasterData)->Texts.last().Text,
              QStringLiteral("Total: [VALUE]"));
}

TEST(ReportDesigner, BandsFollowTheirBottomEdgeAndTextsMoveBetweenBands) {
    TOpenDesigner o(LoadFixture(QStringLiteral("table.fr3")));
    TReportDesigner& d = *o.Designer;
    TDesignBandItem* data = d.BandItem(TReportBandType::MasterData);
    TDesignBandItem* footer = d.BandItem(TReportBandType::PageFooter);
    const double footerY = footer->scenePos().y();

    // The data band's bottom edge (grabbed just below it) dragged 4 mm down: the bands below
    // move with it.
    const QPointF edge = data->mapToScene(data->EdgeRect().center());
    Drag(d.View(), edge, edge + QPointF(0, 4 * k));
    // The band starts 6 mm high, and dragging its edge 4 mm down makes it 10 mm.
    EXPECT_DOUBLE_EQ(data->HeightMm(), 10);
    EXPECT_NEAR(footer->scenePos().y(), footerY + 4 * k, 0.01);
    // Never above the objects on it (6 mm high).
    const QPointF edge2 = data->mapToScene(data->EdgeRect().center());
    // Dragging 8 mm up would leave 2 mm, but the height stops at 6 mm, where the band's texts end.
    Drag(d.View(), edge2, edge2 - QPointF(0, 8 * k));
    EXPECT_DOUBLE_EQ(data->HeightMm(), 6);

    // The value field dragged onto the page footer belongs to the footer, inside it.
    TDesignTextItem* value = TextNamed(d, QStringLiteral("Value"));
    ASSERT_NE(value, nullptr);
    // The grab point is given in the text's own coordinates, so the press lands on the text and
    // not on the band around it.
    const QPointF from = value->mapToScene(QPointF(10 * k, 3 * k));
    const QPointF to = OnBand(footer, 10, 8);
    Drag(d.View(), from, to);
    EXPECT_EQ(value->Band(), footer);
    EXPECT_LE(value->Text().Top + value->Text().Height, footer->HeightMm());
    const TReportTemplate t = d.CurrentTemplate();
    // The data band goes from two texts to one and the footer from one to two, so the text changed
    // bands rather than only its position.
    EXPECT_EQ(t.FindBand(TReportBandType::MasterData)->Texts.size(), 1);
    EXPECT_EQ(t.FindBand(TReportBandType::PageFooter)->Texts.size(), 2);

    // Bands are added and removed; Delete removes the selected objects.
    d.SetBandVisible(TReportBandType::ReportSummary, true);
    d.SetBandVisible(TReportBandType::PageHeader, false);
    value->setSelected(true);
    // Value now belongs to the footer, so deleting it brings the footer back to its one original
    // text.
    d.DeleteSelected();
    const TReportTemplate after = d.CurrentTemplate();
    EXPECT_NE(after.FindBand(TReportBandType::ReportSummary), nullptr);
    EXPECT_EQ(after.FindBand(TReportBandType::PageHeader), nullptr);
    EXPECT_EQ(after.FindBand(TReportBandType::PageFooter)->Texts.size(), 1);
}

TEST(ReportDesigner, ClosingWithChangesAsksAndAFailedSaveKeepsItOpen) {
    TOpenDesigner o(LoadFixture(QStringLiteral("table.fr3")));
    TReportDesigner& d = *o.Designer;
    // Adding a text marks the template as modified, so closing it has to ask.
    d.AddText(TReportBandType::PageFooter, QPointF(0, 0));
    // Cancel keeps the designer open with its changes.
    OnModal<QMessageBox>([](QMessageBox* Box) { Box->button(QMessageBox::Cancel)->click(); });
    d.btnClose->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.Modified());
    // Save that cannot write (a folder in the way): the reason is shown, nothing closes.
    QDir().mkpath(o.Folder.File(QStringLiteral("reports/dir.fr3")));
    QString shown;
    CloseNextMessageBox(&shown);
    EXPECT_FALSE(d.SaveAs(o.Folder.File(QStringLiteral("reports/dir.fr3"))));
    EXPECT_TRUE(shown.contains(QStringLiteral("dir.fr3\" not saved"))) << shown.toStdString();
    // A failed SaveAs leaves the designer on its old file name.
    EXPECT_EQ(d.FileName(), o.File);
    // Discard closes without writing.
    OnModal<QMessageBox>([](QMessageBox* Box) { Box->button(QMessageBox::Discard)->click(); });
    d.btnClose->click();
    EXPECT_FALSE(d.isVisible());
    // Discard closes without writing, and the designer was never saved, so o.File does not exist.
    EXPECT_FALSE(QFile::exists(o.File));
}

TEST(ReportDesigner, NewReportsAndThePreviewCallback) {
    TTestProgramFolder folder;
    QList<TReportTemplate> previewed;
    QWidget* over = nullptr;
    // An empty file name, and a preview callback that records each template it is given and the
    // widget it is asked to open over.
    TReportDesigner d(TReportTemplate::NewReport(), QString(),
                      [&previewed, &over](const TReportTemplate& T, QWidget* Over) {
                          previewed << T;
                          over = Over;
                      });
    d.show();
    const TReportTemplate t = d.CurrentTemplate();
    EXPECT_EQ(t.Page.Paper, QStringLiteral("A4"));
    EXPECT_EQ(t.Page.Orientation, TReportOrientation::Portrait);
    EXPECT_EQ(t.Page.LeftMargin, 10);
    EXPECT_EQ(t.DefaultFont.Name, QStringLiteral("Arial"));
    EXPECT_EQ(t.Bands.size(), 4);
    d.AddText(TReportBandType::ReportTitle, QPointF(5, 2));
    d.acPreview->trigger();
    ASSERT_EQ(previewed.size(), 1);
    EXPECT_EQ(previewed[0], d.CurrentTemplate());
    EXPECT_EQ(over, &d) << "the preview opens over the designer";
    // The reports/new folder does not exist beforehand, so SaveAs has to create it.
    EXPECT_TRUE(d.SaveAs(folder.File(QStringLiteral("reports/new/x.fr3"))));
    EXPECT_TRUE(QFile::exists(folder.File(QStringLiteral("reports/new/x.fr3"))));
}

// Delete takes the object out of the panel too: nothing of it stays on show (a value left there
// reads as the object's, and typing into it would change nothing). Selecting another object
// shows all of its values again, also those equal to what the panel showed before.
TEST(ReportDesigner, DeleteEmptiesThePanelOfTheDeletedObject) {
    TOpenDesigner o(LoadFixture(QStringLiteral("table.fr3")));
    TReportDesigner& d = *o.Designer;
    // Collects every panel value as text and drops the empty ones, so an emptied panel gives an
    // empty list. A checked box counts as "on" and an unchecked one as empty.
    const auto shown = [&d] {
        QStringList out{d.edName->text(), d.edText->toPlainText(), d.lbFont->text(),
                        d.cmbHAlign->currentText(), d.cmbVAlign->currentText()};
        for (QCheckBox* c : {d.chkFrameLeft, d.chkFrameTop, d.chkFrameRight, d.chkFrameBottom, d.chkWordWrap})
            out << (c->isChecked() ? QStringLiteral("on") : QString());
        for (QDoubleSpinBox* b : {d.edFrameWidth, d.edLeft, d.edTop, d.edWidth, d.edHeight, d.edBandHeight})
            out << b->cleanText();
        out << d.edDataSet->text();
        out.removeAll(QString());
        return out;
    };
    TDesignTextItem* name = TextNamed(d, QStringLiteral("Name"));
    TDesignTextItem* value = TextNamed(d, QStringLiteral("Value"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(value, nullptr);
    name->setSelected(true);
    const QStringList ofName = shown();
    EXPECT_TRUE(ofName.contains(QStringLiteral("[frDataSet.\"NAME\"]"))) << ofName.join(u'|').toStdString();
    EXPECT_TRUE(ofName.contains(QStringLiteral("frDataSet")));

    // Delete is sent as a key press to the focused view, the path a user takes, instead of calling
    // DeleteSelected.
    d.View()->setFocus();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(d.View(), &del);
    ASSERT_EQ(TextNamed(d, QStringLiteral("Name")), nullptr);
    EXPECT_EQ(shown(), QStringList()) << shown().join(u'|').toStdString();
    // With no band selected, the band box title goes back to plain "Band".
    EXPECT_EQ(d.gbxBand->title(), QStringLiteral("Band"));
    EXPECT_FALSE(d.gbxText->isEnabled());
    EXPECT_FALSE(d.gbxBand->isEnabled());

    // The other text of the same band, its place and size as the deleted one's but for Left.
    value->setSelected(true);
    EXPECT_EQ(d.edName->text(), QStringLiteral("Value"));
    EXPECT_EQ(d.cmbHAlign->currentText(), QStringLiteral("Right"));
    // Top 0 is the same value the panel showed for Name, so the non-empty text checks below prove
    // the boxes were filled in again and not left blank.
    EXPECT_EQ(d.edTop->value(), 0);
    EXPECT_FALSE(d.edTop->cleanText().isEmpty());
    EXPECT_FALSE(d.edHeight->cleanText().isEmpty());
    EXPECT_FALSE(d.edBandHeight->cleanText().isEmpty());
    EXPECT_EQ(d.edDataSet->text(), QStringLiteral("frDataSet"));
    EXPECT_TRUE(d.chkFrameRight->isChecked());
    // Editing it goes on as before.
    d.edTop->setValue(0.5);
    EXPECT_EQ(value->Text().Top, 0.5);
}

// A template's comments (the shipped ones tell how to edit them) stay when the designer saves it,
// in their places around the report, as written; a comment that XML cannot hold as it was read
// (a lenient reader takes "--") is written so that it can.
TEST(ReportDesigner, SavingKeepsTheTemplatesComments) {
    TTestProgramFolder folder;
    QFile shipped(QStringLiteral(TAVO_REPORTS_DIR "/simple.fr3"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QByteArray xml = shipped.readAll();
    const QByteArray leading =
        "<!-- History: printed by the workstation; edit it with Ctrl+Print in its window. -->";
    // The order check below depends on this comment, so the test stops if the shipped simple.fr3
    // no longer has it.
    ASSERT_TRUE(xml.contains(leading)) << "the shipped template's comment";
    // Adds a comment spanning several lines before the root element, and one after it that
    // contains "--", which XML does not allow inside a comment.
    xml.replace("<Report ", "<!--\n  second one,\n  over lines\n-->\n<Report ");
    xml.append("\n<!-- after -- the end-->\n");
    const QString file = folder.File(QStringLiteral("reports/simple.fr3"));
    QDir().mkpath(folder.File(QStringLiteral("reports")));
    ASSERT_TRUE(folder.WriteFile(QStringLiteral("reports/simple.fr3"), xml));
    TReportTemplate t;
    ASSERT_TRUE(LoadReportTemplate(file, t).Ok());

    TReportDesigner d(t, file, TReportDesigner::TPreview(), nullptr);
    d.show();
    ASSERT_NE(d.AddText(TReportBandType::PageFooter, QPointF(0, 0)), nullptr);
    ASSERT_TRUE(d.Save());
    const QByteArray saved = folder.ReadFile(QStringLiteral("reports/simple.fr3"));
    const qsizetype report = saved.indexOf("<Report ");
    const qsizetype first = saved.indexOf(leading);
    const qsizetype second = saved.indexOf("<!--\n  second one,\n  over lines\n-->");
    // The saved form writes the double hyphen as "- -".
    const qsizetype after = saved.indexOf("<!-- after - - the end-->");
    EXPECT_TRUE(saved.startsWith("<?xml")) << saved.left(200).toStdString();
    // Expected order in the saved file: the XML declaration, the shipped comment, the multi-line
    // comment, the root element, then the trailing comment.
    EXPECT_TRUE(first > 0 && first < second && second < report && report < after) << saved.toStdString();

    TReportTemplate back;
    ASSERT_TRUE(LoadReportTemplate(file, back).Ok());
    EXPECT_EQ(back.CommentsBefore, t.CommentsBefore);
    // The trailing comment reads back with its leading space and the rewritten hyphens.
    EXPECT_EQ(back.CommentsAfter, QStringList{QStringLiteral(" after - - the end")});
    EXPECT_EQ(back.Bands, d.CurrentTemplate().Bands);
}

// The designer (1,100 x 760 as designed) closed on a larger screen comes back whole on a smaller
// one: its tool bar, its panel and its Close button on the screen.
TEST(ReportDesigner, ASavedPlaceLargerThanTheScreenComesBackOnTheScreen) {
    TTestProgramFolder folder;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The test needs a screen narrower than the designed 1,100 pixels and fails on a wider one.
    ASSERT_LT(area.width(), 1100);
    // One saved place larger than the screen in both directions, and one exactly the designed
    // size; each has to be fitted to the screen.
    for (const QRect& saved : {QRect(100, 80, 1800, 1000), QRect(0, 0, 1100, 760)}) {
        WriteSavedPlace(QStringLiteral("ReportDesigner"), saved, 0);
        TReportDesigner d(LoadFixture(QStringLiteral("table.fr3")), folder.File(QStringLiteral("t.fr3")),
                          TReportDesigner::TPreview());
        d.show();
        QCoreApplication::processEvents();
        QString where;
        EXPECT_TRUE(WholeOnTheScreen(&d, &where)) << where.toStdString();
        // The Close button and the height box must each lie wholly inside the available area, not
        // just the window's frame.
        for (QWidget* w : {static_cast<QWidget*>(d.btnClose), static_cast<QWidget*>(d.edHeight)})
            EXPECT_TRUE(area.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size())))
                << w->objectName().toStdString();
    }
}

TEST(ReportPageDialog, PaperSizesAndMarginsThatLeaveNoPage) {
    TReportPageDialog dlg(TReportPage{});
    dlg.show();
    EXPECT_EQ(dlg.cmbPaper->currentText(), QStringLiteral("A4"));
    EXPECT_FALSE(dlg.edWidth->isEnabled());
    dlg.cmbPaper->setCurrentText(QStringLiteral("Letter"));
    // US Letter is 215.9 mm wide. Named papers disable the size boxes, and Custom enables them
    // again.
    EXPECT_DOUBLE_EQ(dlg.edWidth->value(), 215.9);
    dlg.cmbPaper->setCurrentText(QStringLiteral("Custom"));
    EXPECT_TRUE(dlg.edWidth->isEnabled());
    dlg.edWidth->setValue(100);
    dlg.edHeight->setValue(150);
    // Index 1 is landscape: the size check below expects 150 x 100 from a width of 100 and a
    // height of 150.
    dlg.cmbOrientation->setCurrentIndex(1);
    // In landscape the page is 150 mm wide, so margins of 100 and 48 leave 2 mm, which the dialog
    // refuses and stays open.
    dlg.edLeft->setValue(100);
    dlg.edRight->setValue(48);
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible()) << "margins that leave 2 mm are refused";
    EXPECT_TRUE(dlg.lbError->text().contains(QStringLiteral("margins"))) << dlg.lbError->text().toStdString();
    // A right margin of 10 leaves 40 mm, and accept goes through.
    dlg.edRight->setValue(10);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const TReportPage p = dlg.Page();
    EXPECT_EQ(p.Paper, QStringLiteral("Custom"));
    EXPECT_EQ(p.Size(), QSizeF(150, 100));
    EXPECT_EQ(p.LeftMargin, 100);
}

TEST(ReportPreview, ShowsEveryPageAtFullSizeAndExportsThem) {
    TTestProgramFolder folder;
    const TPreparedReport report = PrepareTable(100); // 39 + 43 + 18 rows
    TReportPreview preview(report, QStringLiteral("Fixture"));
    preview.show();
    QCoreApplication::processEvents();
    ASSERT_NE(preview.PreviewWidget(), nullptr);
    EXPECT_EQ(preview.PreviewWidget()->pageCount(), 3);
    EXPECT_DOUBLE_EQ(preview.PreviewWidget()->zoomFactor(), 1.0);
    ASSERT_NE(preview.ExportPdfAction(), nullptr);
    const QString pdf = folder.File(QStringLiteral("preview.pdf"));
    // pdftotext reads the exported PDF, so the page count is checked by a reader other than Qt.
    ASSERT_TRUE(preview.ExportPdf(pdf));
    QString error;
    EXPECT_EQ(PdfPages(pdf, &error).size(), 3) << error.toStdString();
}

TEST(ReportDesigner, ItsOwnTextsStandOverTheLanguageFile) {
    TTestProgramFolder folder;
    // A language file that kept the texts of another template's designer and page dialog.
    QDir().mkpath(folder.File(QStringLiteral("language")));
    TIniFile lng(folder.File(QStringLiteral("language/TAVOMON.lng")), TIniFile::Encoding::Utf16);
    lng.WriteString(QStringLiteral("ReportDesigner"), QStringLiteral("lbFileName.Caption"),
                    QStringLiteral("reports/other.fr3"));
    lng.WriteString(QStringLiteral("ReportPage"), QStringLiteral("cmbPaper.Caption"),
                    QStringLiteral("Letter"));
    lng.WriteString(QStringLiteral("ReportPage"), QStringLiteral("cmbOrientation.Caption"),
                    QStringLiteral("Portrait"));
    lng.WriteString(QStringLiteral("ReportPage"), QStringLiteral("lbPaper.Caption"),
                    QStringLiteral("Papier"));
    ASSERT_TRUE(lng.UpdateFile());
    SetLanguageFileName(QStringLiteral("language/TAVOMON.lng"));

    TReportTemplate t = TReportTemplate::NewReport();
    t.Page.Orientation = TReportOrientation::Landscape;
    {
        TReportDesigner d(t, folder.File(QStringLiteral("reports/t.fr3")), TReportDesigner::TPreview(),
                          nullptr);
        d.show();
        auto* file = d.findChild<QLabel*>(QStringLiteral("lbFileName"));
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->text().endsWith(QStringLiteral("t.fr3"))) << file->text().toStdString();
    }
    TReportPageDialog dlg(t.Page);
    dlg.show();
    EXPECT_EQ(dlg.cmbPaper->currentText(), QStringLiteral("A4"));
    EXPECT_EQ(dlg.cmbOrientation->currentText(), QStringLiteral("Landscape"));
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("lbPaper"))->text(), QStringLiteral("Papier"))
        << "translations still apply";
    // Clearing the language file name keeps the translation from reaching later tests.
    SetLanguageFileName(QString());
}

TEST(ReportPreview, OpensOnTheTopOfTheFirstPage) {
    const TPreparedReport report = PrepareTable(100);
    TReportPreview preview(report, QStringLiteral("Fixture"));
    preview.show();
    QCoreApplication::processEvents();
    auto* view = preview.PreviewWidget()->findChild<QGraphicsView*>();
    ASSERT_NE(view, nullptr);
    QRectF first;
    // Only top-level items are considered, and the one with the smallest top is taken as the first
    // page.
    for (const QGraphicsItem* item : view->scene()->items())
        if (!item->parentItem() && (first.isNull() || item->sceneBoundingRect().top() < first.top()))
            first = item->sceneBoundingRect();
    ASSERT_FALSE(first.isNull());
    const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
    // The page must be taller than the view; otherwise a fully visible page would pass whatever
    // the scroll position.
    ASSERT_LT(visible.height(), first.height()) << "the page is taller than the view at 100 %";
    // One unit of slack: the view's top and left edges must sit at the page's top left corner, and
    // its bottom must be below the page's top.
    EXPECT_LE(visible.top(), first.top() + 1);
    EXPECT_GT(visible.bottom(), first.top());
    EXPECT_LE(visible.left(), first.left() + 1);
    EXPECT_DOUBLE_EQ(preview.PreviewWidget()->zoomFactor(), 1.0);
}

// The zoom box shows the zoom in use when the preview opens (100 %, neither fit button on) and
// after each step of the dialog's own controls.
TEST(ReportPreview, TheZoomBoxShowsTheZoomInUse) {
    const TPreparedReport report = PrepareTable(100);
    TReportPreview preview(report, QStringLiteral("Fixture"));
    preview.show();
    QCoreApplication::processEvents();
    QPrintPreviewWidget* widget = preview.PreviewWidget();
    ASSERT_NE(widget, nullptr);
    auto* box = preview.findChild<QComboBox*>();
    auto* bar = preview.findChild<QToolBar*>();
    auto* fitPage = preview.findChild<QAction*>(QStringLiteral("fitPageAction"));
    auto* fitWidth = preview.findChild<QAction*>(QStringLiteral("fitWidthAction"));
    ASSERT_TRUE(box && bar && fitPage && fitWidth);
    // Returns the tool bar action whose text matches exactly, or nullptr.
    auto action = [&](const char* Text) -> QAction* {
        for (QAction* a : bar->actions())
            if (a->text() == QLatin1String(Text))
                return a;
        return nullptr;
    };
    QAction* zoomIn = action("Zoom in");
    QAction* zoomOut = action("Zoom out");
    ASSERT_TRUE(zoomIn && zoomOut);
    // Reads the box's text as a number once the percent sign is removed, so "125%" gives 125. Text
    // that is not a number gives -1, which fails the comparisons below.
    auto shown = [&] {
        QString text = box->currentText();
        bool ok = false;
        const double value = text.remove(u'%').toDouble(&ok);
        return ok ? value : -1.0;
    };
    EXPECT_DOUBLE_EQ(widget->zoomFactor(), 1.0);
    EXPECT_NEAR(shown(), 100.0, 0.05) << box->currentText().toStdString();
    EXPECT_FALSE(fitPage->isChecked());
    EXPECT_FALSE(fitWidth->isChecked());

    const struct {
        const char* Step;
        QAction* Act;
        QAction* Fit; // the fit button on after the step
    } steps[] = {{"zoom in", zoomIn, nullptr},   {"zoom out", zoomOut, nullptr},
                 {"zoom out", zoomOut, nullptr}, {"fit page", fitPage, fitPage},
                 {"zoom in", zoomIn, nullptr},   {"fit width", fitWidth, fitWidth}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Step);
        // Zoom in and zoom out are clicked through their tool bar buttons, as a user would; the
        // fit actions are triggered directly.
        if (s.Act == zoomIn || s.Act == zoomOut)
            qobject_cast<QAbstractButton*>(bar->widgetForAction(s.Act))->click();
        else
            s.Act->trigger();
        QCoreApplication::processEvents();
        // The box must match the widget's actual zoom to within 0.05 percentage points after every
        // step.
        EXPECT_NEAR(shown(), widget->zoomFactor() * 100, 0.05) << box->currentText().toStdString();
        EXPECT_EQ(fitPage->isChecked(), s.Fit == fitPage);
        EXPECT_EQ(fitWidth->isChecked(), s.Fit == fitWidth);
    }
}

// A template or a PDF that cannot be saved (a folder in the file's place) is shown, and the same
// text is one line of the program's error log.
TEST(ReportFiles, ASaveThatFailsIsShownAndLoggedOnce) {
    const struct {
        const char* Name;
        const char* File;
        std::function<bool(const QString& File)> Save;
    } cases[] = {
        {"template from the designer", "reports/dir.fr3",
         [](const QString& File) {
             TReportDesigner d(LoadFixture(QStringLiteral("table.fr3")), QString(),
                               TReportDesigner::TPreview(), nullptr);
             d.show();
             return d.SaveAs(File);
         }},
        {"PDF from the preview", "dir.pdf",
         [](const QString& File) {
             const TPreparedReport report = PrepareTable(3);
             TReportPreview preview(report, QStringLiteral("Fixture"));
             preview.show();
             return preview.ExportPdf(File);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets its own program folder, so each error log starts empty.
        TTestProgramFolder folder;
        const QString file = folder.File(QString::fromLatin1(c.File));
        // A folder at the file's path makes either kind of save fail.
        ASSERT_TRUE(QDir().mkpath(file));
        QString shown;
        CloseNextMessageBox(&shown);
        EXPECT_FALSE(c.Save(file));
        EXPECT_TRUE(shown.contains(QFileInfo(file).fileName())) << shown.toStdString();
        const QString log = QString::fromUtf8(folder.ReadFile(QStringLiteral("TAVOMON.err")));
        // The log is split on CRLF with empty parts skipped. Exactly one line means the failure
        // was logged once.
        const QStringList lines = log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << log.toStdString();
        // The log line has to end with the text that was shown; anything before it on the line is
        // not checked.
        EXPECT_TRUE(lines[0].endsWith(shown)) << lines[0].toStdString();
    }
}

// The zone and sensor dialogs on the offscreen platform: what they show for an
// item, the order of their checks with messages and focus, the failed OK that
// keeps them open, and what OK and Cancel store.

#include "EditorTestSupport.h"
#include "MLfmt.h"
#include "SchemeFormat.h"
#include "TDialogParts.h"
#include "TFakeMapView.h"
#include "TMainComponent.h"
#include "TSensorForm.h"
#include "TZoneForm.h"
#include "TZoneItem.h"
#include "TestModal.h"
#include "TestProgramFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A main zone with a map, a sub-zone without one, a sensor with an attached
// text and a plain one.
struct TItemsBench {
    TEditorFolder Folder;
    TFakeMapView View;
    // Doc is declared before Model, so Model, which is built on Doc's element, is destroyed first.
    pugi::xml_document Doc;
    std::unique_ptr<TMainComponent> Model;

    TItemsBench() {
        // Main has a map; Sub has none; Texted has a place and an attached text "Door"; Plain has
        // neither.
        const QByteArray xml = "<site><zone name=\"Main\" image=\"map.png\"><zones><zone "
                               "name=\"Sub\"/></zones><sensors>"
                               "<sensor name=\"Texted\"><place left=\"10\" top=\"10\" right=\"20\" "
                               "bottom=\"20\"/>"
                               "<attached_text text=\"Door\" color=\"000000FF\" "
                               "size=\"00000014\"/></sensor>"
                               "<sensor name=\"Plain\"/></sensors></zone></site>";
        EXPECT_TRUE(Doc.load_buffer(xml.constData(), xml.size()));
        Model = std::make_unique<TMainComponent>(Doc.document_element(), std::make_unique<TQuietSound>(),
                                                 TSiteProfile::Editor());
        // Ties the fake view to the model, so View.Picture() shows the map that is on screen.
        Model->SetMapImage(&View);
    }
    TZoneItem* Main() const { return Model->MainZone(); }
    TZoneItem* Sub() const { return Main()->Zones().at(0); }
    TServeItem* Texted() const { return Main()->Sensors().at(0); }
    TServeItem* Plain() const { return Main()->Sensors().at(1); }
    // A picture file outside the program folder.
    QString Picture(const QString& Name) const {
        // Under "outside/" in the test folder, so dialogs get a full path that is not a plain
        // program file name.
        const QString path = Folder.Path() + QStringLiteral("outside/") + Name;
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(image.save(path));
        return path;
    }
};

// The main zone's dialog with File picked as its map and OK clicked; whether the dialog took it.
bool pickMainMap(TItemsBench& Bench, const QString& File) {
    // The handler must be registered before EditZoneDialog opens the modal dialog, since the
    // dialog blocks until a button closes it. PickFile stands in for the file chooser.
    OnModal<TZoneForm>([File](TZoneForm* f) {
        f->PickFile = [File](QWidget*) { return File; };
        f->spbImageFileClick();
        f->btnOkClick();
    });
    return EditZoneDialog(true, Bench.Main());
}

// The message of the first failing check and the control it focused ("" when
// all pass).
template <class TForm, class TCheck> QString check(TForm& Form, TCheck Check, QString* Focused) {
    // Focus starts on Cancel, so a check that focuses nothing leaves it there; Focused is reported
    // as "" in that case.
    Form.btnCancel->setFocus();
    try {
        (Form.*Check)();
    } catch (const EDialogFieldError& e) {
        QWidget* f = Form.focusWidget();
        *Focused = f && f != Form.btnCancel ? f->objectName() : QString();
        // Every check that focuses an edit also selects all of its text.
        if (auto* edit = qobject_cast<QLineEdit*>(f)) {
            EXPECT_EQ(edit->selectedText(), edit->text()) << "the focused edit's text is selected";
        }
        return QString::fromStdString(e.what());
    }
    *Focused = QString();
    return QString();
}

} // namespace

TEST(ZoneForm, ControlsAndChecks) {
    TEditorFolder folder;
    // A new picture file is decoded by the checks: the one named below must be a picture.
    ASSERT_TRUE(folder.WritePicture(QStringLiteral("plan.png"), 16, 8, qRgb(255, 255, 255), qRgb(0, 0, 0)));
    TZoneForm form;
    form.show();
    QApplication::setActiveWindow(&form);
    // Only the first eight characters are compared, so any text after "Add Zone" does not matter.
    EXPECT_EQ(form.windowTitle().left(8), QStringLiteral("Add Zone"));
    EXPECT_EQ(form.gbxZoneParameters->title(), QStringLiteral("Zone Parameters"));
    EXPECT_EQ(form.lbName->text(), QStringLiteral("Name : "));
    EXPECT_EQ(form.lbImageFileName->text(), QStringLiteral("Image File : "));
    EXPECT_TRUE(form.lbImageFile->isReadOnly());
    EXPECT_EQ(form.sbtnClearImgFile->text(), QStringLiteral("X"));
    EXPECT_EQ(form.spbImageFile->text(), QStringLiteral("..."));
    const struct {
        bool Main;
        const char* Name;
        const char* File;
        const char* Message;
        const char* Focused;
    } cases[] = {
        {false, "Hall", "", "", ""},
        {true, "Hall", "plan.png", "", ""},
        {true, "Hall", "  ", "Need Map Image File", ""},
        {false, " \t", "", "Need Zone Name", "edName"},
        {true, "", "", "Need Zone Name", "edName"}, // the name first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        form.fMainZone = c.Main;
        form.edName->setText(QLatin1String(c.Name));
        form.lbImageFile->setText(QLatin1String(c.File));
        QString focused;
        EXPECT_EQ(check(form, &TZoneForm::CheckZoneFields, &focused), QLatin1String(c.Message));
        EXPECT_EQ(focused, QLatin1String(c.Focused));
    }
}

TEST(ZoneForm, AFailedOkShowsTheReasonAndStaysOpenThenOkStores) {
    TItemsBench b;
    QString message, caption;
    OnModal<TZoneForm>([&](TZoneForm* f) {
        EXPECT_EQ(f->edName->text(), QStringLiteral("Main"));
        EXPECT_EQ(f->lbImageFile->text(), QStringLiteral("map.png"));
        EXPECT_FALSE(f->sbtnClearImgFile->isHidden());
        // Clearing the picture hides the clear button.
        f->sbtnClearImgFileClick();
        EXPECT_TRUE(f->sbtnClearImgFile->isHidden());
        // Registered before btnOkClick, because the warning box of a failed OK is modal and would
        // block.
        OnModal<QMessageBox>([&](QMessageBox* box) {
            message = box->text();
            caption = box->windowTitle();
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            box->button(QMessageBox::Ok)->click();
        });
        // With the picture cleared, the main zone fails "Need Map Image File" and the dialog stays
        // open.
        f->btnOkClick();
        EXPECT_TRUE(f->isVisible()) << "the main zone needs a picture";
        f->PickFile = [&](QWidget*) { return b.Picture(QStringLiteral("plan.png")); };
        f->spbImageFileClick();
        EXPECT_TRUE(f->sbtnClearImgFile->isHidden()) << "picking does not show the clear button";
        f->edName->setText(QStringLiteral(" Site "));
        // The new picture is a full path outside the program folder; the zone keeps only its file
        // name, with the picture embedded in the scheme.
        f->btnOkClick();
    });
    ASSERT_TRUE(EditZoneDialog(true, b.Main()));
    EXPECT_EQ(message, QStringLiteral("Need Map Image File"));
    EXPECT_EQ(caption, QStringLiteral("Incorrect Parameter"));
    EXPECT_EQ(b.Main()->ItemName(), QStringLiteral(" Site ")) << "stored untrimmed";
    EXPECT_EQ(b.Main()->MapFileName(), QStringLiteral("plan.png")) << "only the file name is kept";
    EXPECT_TRUE(b.Main()->XmlConf().child("image")) << "the picture is embedded";
}

TEST(ZoneForm, ASubZoneMayLoseItsPictureAndCancelChangesNothing) {
    TItemsBench b;
    // The sub-zone is given a picture by full path, so there is something to clear.
    b.Sub()->setItemMapFile(b.Picture(QStringLiteral("sub.png")));
    OnModal<TZoneForm>([](TZoneForm* f) {
        f->sbtnClearImgFileClick();
        // Clear then OK: the map name and the embedded image element both go.
        f->btnOkClick();
    });
    ASSERT_TRUE(EditZoneDialog(false, b.Sub()));
    EXPECT_TRUE(b.Sub()->MapFileName().isEmpty());
    EXPECT_FALSE(b.Sub()->XmlConf().child("image"));

    OnModal<TZoneForm>([](TZoneForm* f) {
        // Opened again with no picture, the clear button is hidden.
        EXPECT_TRUE(f->sbtnClearImgFile->isHidden()) << "no picture: no clear button";
        f->edName->setText(QStringLiteral("Other"));
        f->btnCancel->click();
    });
    // Cancel returns false and stores nothing, so the typed name is dropped.
    EXPECT_FALSE(EditZoneDialog(false, b.Sub()));
    EXPECT_EQ(b.Sub()->ItemName(), QStringLiteral("Sub"));
}

TEST(ZoneForm, APictureTheMapCannotShowIsRefusedAndTheZoneKeepsItsMap) {
    TItemsBench b;
    // Baseline for the checks in the loop: the map on screen and a model that needs no saving.
    const QImage map = b.View.Picture();
    ASSERT_EQ(map.size(), QSize(640, 400));
    ASSERT_FALSE(b.Model->NeedSave());
    // A picture's bytes under a name without a picture extension could never be extracted again.
    const QString renamed = b.Folder.File(QStringLiteral("outside/plan.txt"));
    // The bytes of a real PNG under a .txt name.
    ASSERT_TRUE(QFile::copy(b.Picture(QStringLiteral("plan.png")), renamed));
    // A picture whose every pixel is fully transparent would leave the map blank.
    const QString clear = b.Folder.File(QStringLiteral("outside/clear.png"));
    QImage transparent(8, 8, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    ASSERT_TRUE(transparent.save(clear));
    const struct {
        QString File;
        const char* Reason;
    } cases[] = {
        {TestDataPath(QStringLiteral("site/pictures/wide-40000x8.png")),
         "40000 x 8 pixels is larger than the limit"},
        {TestDataPath(QStringLiteral("site/pictures/topdown-huge.bmp")),
         "refused from its header, nothing decoded"},
        {TestDataPath(QStringLiteral("site/pictures/not-a-picture.png")), "not a picture"},
        {TestDataPath(QStringLiteral("site/pictures/damaged.png")), "not a picture ("},
        {TestDataPath(QStringLiteral("site/pictures/frame-8192.jpg")), "data ends before its pixels do"},
        {clear, "every pixel is fully transparent"},
        {renamed, "the name has no picture extension"},
        {b.Folder.File(QStringLiteral("outside/gone.png")), "no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        // Kept beyond the test: a message box that never shows must not write into it afterwards.
        auto shown = std::make_shared<QStringList>();
        // Each case picks a file, tries OK, reads the refusal from the warning box, and cancels.
        // None of them may change the zone, embed anything, mark the model for saving, or change
        // the picture on screen.
        OnModal<TZoneForm>([&c, shown](TZoneForm* f) {
            f->PickFile = [&c](QWidget*) { return c.File; };
            f->spbImageFileClick();
            OnModal<QMessageBox>([shown](QMessageBox* box) {
                *shown << box->windowTitle() << box->text();
                box->button(QMessageBox::Ok)->click();
            });
            f->btnOkClick();
            EXPECT_TRUE(f->isVisible()) << "the dialog stays open";
            f->btnCancel->click();
        });
        // False because every case ends with Cancel.
        EXPECT_FALSE(EditZoneDialog(true, b.Main()));
        ASSERT_EQ(shown->size(), 2);
        EXPECT_EQ(shown->at(0), QStringLiteral("Incorrect Parameter"));
        // The message starts with the picked path in native separators; the case's reason follows
        // after the colon.
        EXPECT_TRUE(shown->at(1).startsWith(
            QStringLiteral("Map Image File Not Usable \"%1\": ").arg(QDir::toNativeSeparators(c.File))))
            << shown->at(1).toStdString();
        EXPECT_TRUE(shown->at(1).contains(QLatin1String(c.Reason))) << shown->at(1).toStdString();
        EXPECT_EQ(b.Main()->MapFileName(), QStringLiteral("map.png"));
        EXPECT_FALSE(b.Main()->XmlConf().child("image")) << "nothing embedded";
        EXPECT_FALSE(b.Model->NeedSave());
        EXPECT_EQ(b.View.Picture(), map) << "the map stays on screen";
    }

    // A usable picture after the refusals is taken: an ordinary top-down bitmap.
    ASSERT_TRUE(pickMainMap(b, TestDataPath(QStringLiteral("site/pictures/topdown-small.bmp"))));
    EXPECT_EQ(b.Main()->MapFileName(), QStringLiteral("topdown-small.bmp"));
    EXPECT_EQ(b.View.Picture().size(), QSize(3, 2));
    // Row 0 of the image is red, so a top-down bitmap's first row is shown at the top.
    EXPECT_EQ(b.View.Picture().pixel(0, 0), qRgb(255, 0, 0)) << "the top row first";
    EXPECT_TRUE(b.Model->NeedSave());
}

TEST(ZoneForm, AThirtyTwoBitBitmapWithoutAlphaIsTakenAndTheMapShowsItOpaque) {
    TItemsBench b;
    // 4 x 2 pixels, 32 bits each, their fourth bytes all 0 (no alpha), the top row red, green,
    // blue, white.
    ASSERT_TRUE(pickMainMap(b, TestDataPath(QStringLiteral("site/pictures/bmp32-zero-alpha.bmp"))));
    EXPECT_EQ(b.Main()->MapFileName(), QStringLiteral("bmp32-zero-alpha.bmp"));
    const QImage shown = b.View.Picture();
    ASSERT_EQ(shown.size(), QSize(4, 2));
    EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(3, 0), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(3, 1), qRgb(0, 255, 255));
}

TEST(SensorForm, ANewSensorStartsWithoutTextAndTickingFillsItWithTheName) {
    TItemsBench b;
    QColor face;
    OnModal<TSensorForm>([&](TSensorForm* f) {
        // The title is empty or starts with a blank; nothing after that is compared.
        EXPECT_TRUE(f->windowTitle().trimmed().isEmpty() || f->windowTitle().startsWith(QStringLiteral(" ")));
        EXPECT_EQ(f->gbxSensorParameters->title(), QStringLiteral("Sensor Parameters"));
        EXPECT_EQ(f->edName->text(), QStringLiteral("Plain"));
        EXPECT_FALSE(f->cbAttachedText->isChecked());
        EXPECT_FALSE(f->edAttachedText->isEnabled());
        EXPECT_FALSE(f->pnAttachTextColor->isEnabled());
        // The size spin box is enabled even while the text box is unticked; text and colour are
        // not.
        EXPECT_TRUE(f->seTextSize->isEnabled());
        EXPECT_EQ(f->seTextSize->value(), 11);
        // The colour panel of a sensor with no attached text starts with the dialog's window
        // colour.
        face = f->palette().color(QPalette::Window);
        EXPECT_EQ(f->pnAttachTextColor->Color(), face);
        // A real mouse click ticks the box; that enables the text and colour controls and fills
        // the text with the sensor's name.
        QTest::mouseClick(f->cbAttachedText, Qt::LeftButton);
        EXPECT_TRUE(f->edAttachedText->isEnabled());
        EXPECT_TRUE(f->pnAttachTextColor->isEnabled());
        EXPECT_EQ(f->edAttachedText->text(), QStringLiteral("Plain"));
        f->btnOkClick();
    });
    ASSERT_TRUE(EditSensorDialog(b.Plain()));
    EXPECT_TRUE(b.Plain()->AttachedTextEnabled());
    EXPECT_EQ(b.Plain()->AttachedText(), QStringLiteral("Plain"));
    // The window colour read above is stored as a scheme colour, and the default size 11 is
    // stored.
    EXPECT_EQ(b.Plain()->AttachedTextColor(), QColorToSchemeColor(face)) << "the dialog's background colour";
    EXPECT_EQ(b.Plain()->AttachedTextSize(), 11);
}

TEST(SensorForm, SizesAreKeptWithinRangeAndUntickingWritesNoTextValues) {
    const struct {
        const char* Typed;
        int Stored;
    } sizes[] = {{"80", 50}, {"5", 11}, {"abc", 11}, {"", 11}, {"24", 24}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.Typed);
        TItemsBench b;
        OnModal<TSensorForm>([&](TSensorForm* f) {
            EXPECT_EQ(f->edAttachedText->text(), QStringLiteral("Door"));
            // Texted's stored size and colour are shown, and the color attribute "000000FF" reads
            // as red.
            EXPECT_EQ(f->seTextSize->value(), 20);
            EXPECT_EQ(f->pnAttachTextColor->Color(), QColor(255, 0, 0));
            f->PickColor = [](QWidget*, const QColor& Initial) {
                EXPECT_EQ(Initial, QColor(255, 0, 0));
                return QColor(0, 0, 255);
            };
            // PickColor stands in for the colour chooser; it gets red as its starting colour and
            // returns blue.
            f->btnAttachTextColorClick();
            f->seTextSize->setFocus();
            // Select all and Backspace empty the spin box, so only the typed text is in it.
            f->seTextSize->selectAll();
            QTest::keyClick(f->seTextSize, Qt::Key_Backspace);
            QTest::keyClicks(f->seTextSize, QLatin1String(s.Typed));
            f->btnOkClick();
        });
        ASSERT_TRUE(EditSensorDialog(b.Texted()));
        EXPECT_EQ(b.Texted()->AttachedTextSize(), s.Stored);
        // Blue is stored as 0xFF0000, the byte order in which "000000FF" read as red.
        EXPECT_EQ(b.Texted()->AttachedTextColor(), 0xFF0000) << "blue";
        // The size attribute is written with FormatSchemeHex of the stored size.
        EXPECT_EQ(AttrText(b.Texted()->XmlConf().child("attached_text"), "size"), FormatSchemeHex(s.Stored));
    }

    TItemsBench b;
    OnModal<TSensorForm>([](TSensorForm* f) {
        // Unticking then typing: OK stores only the switch-off. Text, colour and size keep their
        // old values and the attached_text element is removed.
        f->cbAttachedText->setChecked(false);
        f->edAttachedText->setText(QStringLiteral("Changed"));
        f->btnOkClick();
    });
    ASSERT_TRUE(EditSensorDialog(b.Texted()));
    EXPECT_FALSE(b.Texted()->AttachedTextEnabled());
    EXPECT_EQ(b.Texted()->AttachedText(), QStringLiteral("Door")) << "text, colour and size are not written";
    EXPECT_EQ(b.Texted()->AttachedTextSize(), 20);
    EXPECT_FALSE(b.Texted()->XmlConf().child("attached_text")) << "switched off in the scheme";
}

TEST(SensorForm, ABlankNameIsRefusedAndThePictureIsStoredByItsName) {
    TItemsBench b;
    QString message;
    OnModal<TSensorForm>([&](TSensorForm* f) {
        // A name of only blanks is refused with "Need Sensor Name"; the dialog stays open with the
        // name edit focused.
        f->edName->setText(QStringLiteral("   "));
        // Set up before OK, so the modal warning box is closed and its text kept in message.
        CloseNextMessageBox(&message);
        f->btnOkClick();
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(f->focusWidget(), f->edName);
        EXPECT_TRUE(f->sbtnClearImgFile->isHidden());
        f->PickFile = [&](QWidget*) { return b.Picture(QStringLiteral("door.png")); };
        f->sbtnImageFileClick();
        // While the dialog is open, the picked picture shows as its full path.
        EXPECT_TRUE(f->lbImageFile->text().endsWith(QStringLiteral("outside/door.png")));
        f->edName->setText(QStringLiteral("Door 1"));
        f->btnOkClick();
    });
    ASSERT_TRUE(EditSensorDialog(b.Plain()));
    EXPECT_EQ(message, QStringLiteral("Need Sensor Name"));
    EXPECT_EQ(b.Plain()->ItemName(), QStringLiteral("Door 1"));
    // Stored by file name only, yet CustomPicture is loaded and not null.
    EXPECT_EQ(b.Plain()->CustomPicturePath(), QStringLiteral("door.png"));
    EXPECT_FALSE(b.Plain()->CustomPicture().isNull());

    // Cancel changes nothing.
    OnModal<TSensorForm>([](TSensorForm* f) {
        f->edName->setText(QStringLiteral("Other"));
        // Name change and cleared picture are both dropped by Cancel.
        f->sbtnClearImgFileClick();
        f->btnCancel->click();
    });
    EXPECT_FALSE(EditSensorDialog(b.Plain()));
    EXPECT_EQ(b.Plain()->ItemName(), QStringLiteral("Door 1"));
    EXPECT_EQ(b.Plain()->CustomPicturePath(), QStringLiteral("door.png"));
}

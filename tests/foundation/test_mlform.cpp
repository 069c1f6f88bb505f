/*
 * Google Test cases drive the test forms (TLoginTestFrm, TMainTestFrm, TOverrideTestFrm) against
 * files in the fixture's program folder: language files, TAVOMON.pos, common.ini, TAVOMON.clr,
 * TAVOMON.ini and the TAVOMON.err log. Each test prepares files through FormFixture or TIniFile,
 * builds a form, runs InitializeForm or shows it, and then checks widget state or the files the
 * form wrote. Several tests close a scope so the form's destructor saves before the files are read
 * back. The language file name set by SetLanguageFile is process-wide, so it is cleared after
 * every test.
 */
#include "MLfmt.h"
#include "TIniFile.h"
#include "TestFileSizeLimit.h"
#include "TestMounts.h"
#include "TestProgramFolder.h"
#include "TestWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include <climits>

namespace {

// Google Test builds a new fixture for each test, so every test gets its own TTestProgramFolder.
// TearDown clears the language file name so that a name set by one test does not reach the next.
struct FormFixture : ::testing::Test {
    TTestProgramFolder folder;
    void TearDown() override { SetLanguageFileName(QString()); }

    // Writes the given (section, key, value) entries into a UTF-16 ini file. ASSERT_TRUE inside
    // this void helper only returns from the helper, so the calling test goes on after a failed
    // write.
    void writeLanguage(const QString& File, const QList<std::tuple<QString, QString, QString>>& Entries) {
        TIniFile ini(folder.File(File), TIniFile::Encoding::Utf16);
        for (const auto& [section, key, value] : Entries)
            ini.WriteString(section, key, value);
        // The language file sits under nested folders such as language/de, which must exist before
        // UpdateFile writes the file.
        QDir().mkpath(QFileInfo(folder.File(File)).absolutePath());
        ASSERT_TRUE(ini.UpdateFile());
    }
    // Opens a language file with the same UTF-16 encoding that writeLanguage and the forms use, so
    // that values read back compare as text.
    TIniFile language(const QString& File) { return TIniFile(folder.File(File), TIniFile::Encoding::Utf16); }
    // Counts occurrences of Text in the whole error log. A line holding the text twice counts
    // twice.
    int errLines(const char* Text) { return static_cast<int>(folder.ReadFile("TAVOMON.err").count(Text)); }
};

// Sends only a key press, with no release. sendEvent delivers it synchronously, so a focus move
// can be checked on the next line.
void sendKey(QWidget* To, int Key) {
    QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier);
    QApplication::sendEvent(To, &press);
}

// Shows and activates the window, then processes events so that activation and focus are in place
// before focus, key or mouse events are sent.
void showActive(QWidget* W) {
    W->show();
    W->activateWindow();
    QApplication::setActiveWindow(W);
    QApplication::processEvents();
}

} // namespace

// No language file is set here. InitializeForm appends the version suffix to the title while
// OrigCaption keeps the bare caption. A second LoadLanguage must not append it again, and a grid
// column with no entry shows its field name.
TEST_F(FormFixture, WithoutLanguageCaptionGetsSuffixOnceAndGridsShowFieldNames) {
    TLoginTestFrm w;
    w.model->setHeaderData(0, Qt::Horizontal, QVariant());
    w.InitializeForm();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Login  - 1.10"));
    EXPECT_EQ(w.OrigCaption(), QStringLiteral("Login"));
    w.LoadLanguage();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Login  - 1.10"));
    EXPECT_EQ(w.model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("ADMIN"));
}

// Keys are matched without regard to case ("LBLUSER.HINT", "btnOk.hint"). Entries for edit
// controls, unknown controls, keys without a dot and unknown properties such as Color change
// nothing. A grid section maps field names to column titles, and the frmInfo section reaches the
// frame's label.
TEST_F(FormFixture, LoadAppliesTextsHintsGridTitlesAndFramesButNeverEditTexts) {
    writeLanguage("language/de/TAVOMON.lng", {
                                                 {"frmLogin", "Caption", "Anmeldung"},
                                                 {"frmLogin", "lblUser.Caption", "Benutzer"},
                                                 {"frmLogin", "btnOk.hint", "Bestätigen"},
                                                 {"frmLogin", "LBLUSER.HINT", "Wer Sie sind"},
                                                 {"frmLogin", "edEnterPassword.Caption", "geheim"},
                                                 {"frmLogin", "nothing.Caption", "x"},
                                                 {"frmLogin", "NoDot", "x"},
                                                 {"frmLogin", "btnOk.Color", "red"},
                                                 {"grdUsers", "NAME", "Name"},
                                                 {"frmInfo", "lblInfo.Caption", "Hinweis"},
                                             });
    // Set before the form is built so that InitializeForm loads this file.
    SetLanguageFile(QStringLiteral("language/de/TAVOMON.lng"));
    TLoginTestFrm w;
    w.InitializeForm();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Anmeldung  - 1.10"));
    EXPECT_EQ(w.lblUser->text(), QStringLiteral("Benutzer"));
    EXPECT_EQ(w.lblUser->toolTip(), QStringLiteral("Wer Sie sind"));
    EXPECT_EQ(w.btnOk->toolTip(), QStringLiteral("Bestätigen"));
    // btnOk has no Caption entry, so its designed text stays.
    EXPECT_EQ(w.btnOk->text(), QStringLiteral("OK"));
    EXPECT_EQ(w.edEnterPassword->text(), QString());
    EXPECT_EQ(w.model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(w.model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("ADMIN"));
    EXPECT_EQ(w.lblInfo->text(), QStringLiteral("Hinweis"));
    // Loading again never doubles the suffix, and grid titles still map by field name.
    w.LoadLanguage();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Anmeldung  - 1.10"));
    EXPECT_EQ(w.model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
}

// No language file exists at first. Destroying the form writes the missing sections. Texts typed
// into edits and the version suffix are not written. The frame's label goes under its own section,
// and the grid section lists the field names in column order.
TEST_F(FormFixture, DestroySavesMissingSectionsWithoutSuffixOrTypedTexts) {
    SetLanguageFile(QStringLiteral("language/en/TAVOMON.lng"));
    {
        TLoginTestFrm w;
        w.InitializeForm();
        w.edEnterPassword->setText(QStringLiteral("s3cret"));
        w.edName->setText(QStringLiteral("admin"));
    }
    // Read as raw bytes to check the file's leading two bytes and to search its text directly.
    const QByteArray raw = folder.ReadFile("language/en/TAVOMON.lng");
    ASSERT_TRUE(raw.startsWith("\xFF\xFE"));
    EXPECT_FALSE(raw.contains(QStringLiteral("s3cret").toUtf8()));
    TIniFile lng = language("language/en/TAVOMON.lng");
    EXPECT_EQ(lng.ReadString("frmLogin", "Caption", "?"), QStringLiteral("Login"));
    EXPECT_EQ(lng.ReadString("frmLogin", "lblUser.Caption", "?"), QStringLiteral("User"));
    EXPECT_EQ(lng.ReadString("frmLogin", "lblUser.Hint", "?"), QStringLiteral("Who you are"));
    EXPECT_EQ(lng.ReadString("frmLogin", "btnOk.Caption", "?"), QStringLiteral("OK"));
    EXPECT_FALSE(lng.ValueExists("frmLogin", "edEnterPassword.Caption"));
    EXPECT_FALSE(lng.ValueExists("frmLogin", "edName.Caption"));
    EXPECT_FALSE(lng.ValueExists("frmLogin", "lblInfo.Caption")); // belongs to the frame
    EXPECT_EQ(lng.ReadString("frmInfo", "lblInfo.Caption", "?"), QStringLiteral("Info"));
    EXPECT_EQ(lng.ReadSection("grdUsers"), QStringList({"NAME", "ADMIN"}));
    // Decodes everything after the two-byte prefix as UTF-16 code units, (size - 2) / 2 of them,
    // to show that the suffix appears nowhere in the file.
    EXPECT_FALSE(
        QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData() + 2), (raw.size() - 2) / 2)
            .contains(GetVersionSuffix()));
}

// A section that already exists is left alone when the form is destroyed: the changed label is not
// saved, and no missing key such as btnOk.Caption is added. The grid section that did not exist is
// still written. SaveLanguage(true) rewrites the section, keeps the existing key first and adds
// the window caption.
TEST_F(FormFixture, ExistingSectionIsRewrittenOnlyWithForce) {
    writeLanguage("language/en/TAVOMON.lng", {{"frmLogin", "lblUser.Caption", "Operator"}});
    SetLanguageFile(QStringLiteral("language/en/TAVOMON.lng"));
    {
        TLoginTestFrm w;
        w.InitializeForm();
        w.lblUser->setText(QStringLiteral("Changed"));
    }
    TIniFile lng = language("language/en/TAVOMON.lng");
    EXPECT_EQ(lng.ReadString("frmLogin", "lblUser.Caption", "?"), QStringLiteral("Operator"));
    EXPECT_FALSE(lng.ValueExists("frmLogin", "btnOk.Caption"));
    EXPECT_TRUE(lng.SectionExists("grdUsers")); // a missing grid section is always written

    TLoginTestFrm w;
    w.InitializeForm();
    w.lblUser->setText(QStringLiteral("Changed"));
    ASSERT_TRUE(w.SaveLanguage(true));
    TIniFile after = language("language/en/TAVOMON.lng");
    EXPECT_EQ(after.ReadSection("frmLogin").first(), QStringLiteral("lblUser.Caption")); // updated in place
    EXPECT_EQ(after.ReadString("frmLogin", "lblUser.Caption", "?"), QStringLiteral("Changed"));
    EXPECT_EQ(after.ReadString("frmLogin", "Caption", "?"), QStringLiteral("Login"));
}

// Menu titles and actions are saved under their object names, and separators are skipped. The
// lower-case key "acexit.caption" still reaches acExit, which shows that lookup ignores case.
TEST_F(FormFixture, MainWindowMenusTranslateAndSeparatorsAreSkipped) {
    SetLanguageFile(QStringLiteral("language/en/TAVOMON.lng"));
    {
        TMainTestFrm w;
        w.InitializeForm();
    }
    TIniFile lng = language("language/en/TAVOMON.lng");
    EXPECT_EQ(lng.ReadString("MainFrm", "mnuFile.Caption", "?"), QStringLiteral("File"));
    EXPECT_EQ(lng.ReadString("MainFrm", "acExit.Caption", "?"), QStringLiteral("Exit"));
    EXPECT_FALSE(lng.ValueExists("MainFrm", "N1.Caption"));
    lng.WriteString("MainFrm", "acexit.caption", "Konec");
    lng.WriteString("MainFrm", "mnuFile.Caption", "Soubor");
    ASSERT_TRUE(lng.UpdateFile());
    // A new form loads the file edited above.
    TMainTestFrm w;
    w.InitializeForm();
    EXPECT_EQ(w.acExit->text(), QStringLiteral("Konec"));
    EXPECT_EQ(w.mnuFile->title(), QStringLiteral("Soubor"));
}

// The overridden load routine runs once, at the first show, and not again on a second show. The
// save routine runs once, when the form is destroyed. saves is declared outside the block, so the
// pointer stays valid through the destructor.
TEST_F(FormFixture, OverriddenLanguageRoutinesRunAtSetUpAndDestruction) {
    int saves = 0;
    {
        TOverrideTestFrm w;
        w.SaveCounter = &saves;
        w.show();
        EXPECT_EQ(w.Loads, 1);
        w.show();
        EXPECT_EQ(w.Loads, 1);
    }
    EXPECT_EQ(saves, 1);
}

// SavePosition is called once at normal geometry and once maximized. The second call keeps WIDTH
// and HEIGTH at 300x200 and writes STATE 2. A form that reads these values opens maximized and
// keeps the 300 width.
TEST_F(FormFixture, PositionRoundTripAndMaximizedKeepsTheOldGeometry) {
    {
        TLoginTestFrm w;
        w.InitializeForm();
        w.setGeometry(100, 120, 300, 200);
        w.SavePosition();
        w.showMaximized();
        QApplication::processEvents();
        w.SavePosition();
        w.Core()->Detach();
    }
    TIniFile pos(folder.File("TAVOMON.pos"));
    EXPECT_EQ(pos.ReadInteger("frmLogin", "WIDTH", -1), 300);
    EXPECT_EQ(pos.ReadInteger("frmLogin", "HEIGTH", -1), 200);
    EXPECT_EQ(pos.ReadInteger("frmLogin", "STATE", -1), 2);
    TLoginTestFrm again;
    again.InitializeForm();
    EXPECT_TRUE(again.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(again.width(), 300);
}

// Each case writes a saved position and size and expects where InitializeForm places the form. For
// example, x=5000 with width 800 gives screen.width() - 400, and x=-900 gives -400: half the width
// stays on the screen. y=9000 with height 300 gives screen.height() - 150, but y=-500 gives 0, so
// the top never goes above the screen. area.right() - 100 with width 400 ends at area.right() + 1
// - 400, because QRect::right is left + width - 1.
TEST_F(FormFixture, PositionIsBroughtBackOnScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        int x, y, w, h, expectX, expectY;
        bool whole = false; // all of the window on the available area
    };
    const Case cases[] = {
        {5000, 10, 800, 300, screen.width() - 400, 10},
        {-900, 10, 800, 300, -400, 10},
        {10, 9000, 400, 300, 10, screen.height() - 150},
        {10, -500, 400, 300, 10, 0},
        {50, 60, 400, 300, 50, 60, true},
        // Saved on a larger screen: as large as the available area at most, and moved onto it.
        {100, 80, area.width() + 1000, area.height() + 400, area.left(), area.top(), true},
        {area.right() - 100, 30, 400, 300, area.right() + 1 - 400, 30, true},
        // Damaged files: sizes and places at the ends of the integer range are held, no sum
        // overflows.
        {50, 60, INT_MAX, INT_MAX, area.left(), area.top(), true},
        {INT_MAX, INT_MIN, INT_MIN, INT_MIN, screen.width(), 0},
    };
    // Each pass rewrites TAVOMON.pos with STATE 1, and a fresh form reads it during
    // InitializeForm. The form must not open minimized.
    for (const Case& c : cases) {
        TIniFile pos(folder.File("TAVOMON.pos"));
        pos.WriteInteger("frmLogin", "XPOS", c.x);
        pos.WriteInteger("frmLogin", "YPOS", c.y);
        pos.WriteInteger("frmLogin", "WIDTH", c.w);
        pos.WriteInteger("frmLogin", "HEIGTH", c.h);
        pos.WriteInteger("frmLogin", "STATE", 1);
        ASSERT_TRUE(pos.UpdateFile());
        TLoginTestFrm w;
        w.InitializeForm();
        // The saved x and y are streamed so that a failing case can be told apart.
        EXPECT_EQ(w.pos(), QPoint(c.expectX, c.expectY)) << c.x << "," << c.y;
        EXPECT_FALSE(w.windowState() & Qt::WindowMinimized);
        // The containment check is made only for cases marked whole, since the off-screen cases
        // keep only part of the window visible.
        if (c.whole) {
            EXPECT_TRUE(area.contains(w.geometry())) << c.x << "," << c.y;
        }
        w.Core()->Detach();
    }
}

// The form takes its font from the FONT section of common.ini. STYLE is read letter by letter and
// without regard to case: "STRIKE" gives strike-out and italic but neither bold nor underline. A
// missing STYLE clears every style flag.
TEST_F(FormFixture, FontStylesFromCommonIni) {
    struct Case {
        const char* style; // nullptr: key missing
        bool bold, italic, underline, strike;
    };
    const Case cases[] = {
        {"bi", true, true, false, false},
        {"STRIKE", false, true, false, true},
        {"U", false, false, true, false},
        {nullptr, false, false, false, false},
    };
    for (const Case& c : cases) {
        TIniFile common(folder.File("common.ini"));
        // Erased each pass so that a STYLE from the previous case does not remain.
        common.EraseSection("FONT");
        common.WriteString("FONT", "NAME", "Courier");
        common.WriteInteger("FONT", "SIZE", 13);
        if (c.style)
            common.WriteString("FONT", "STYLE", c.style);
        ASSERT_TRUE(common.UpdateFile());
        TLoginTestFrm w;
        QFont designed = w.font();
        designed.setBold(true); // a designed style is cleared by a missing key
        w.setFont(designed);
        w.InitializeForm();
        EXPECT_EQ(w.font().family(), QStringLiteral("Courier"));
        EXPECT_EQ(w.font().pointSize(), 13);
        EXPECT_EQ(w.font().bold(), c.bold) << (c.style ? c.style : "(none)");
        EXPECT_EQ(w.font().italic(), c.italic);
        EXPECT_EQ(w.font().underline(), c.underline);
        EXPECT_EQ(w.font().strikeOut(), c.strike);
        w.Core()->Detach();
    }
}

// A value that cannot be parsed falls back to a default, charset 1 or kWindowTextColor, and adds
// exactly one line to TAVOMON.err.
TEST_F(FormFixture, BadCharsetOrColourFallsBackWithALogLine) {
    folder.WriteFile("common.ini", "[FONT]\r\nCHARSET=zz\r\n");
    folder.WriteFile("TAVOMON.clr", "[frmLogin]\r\nFONTCOLOR=blue\r\n");
    TLoginTestFrm w;
    w.InitializeForm();
    EXPECT_EQ(w.Core()->Charset(), 1);
    EXPECT_EQ(w.FontColor(), kWindowTextColor);
    EXPECT_EQ(errLines("not a valid CHARSET value"), 1);
    EXPECT_EQ(errLines("not a valid FONTCOLOR value"), 1);
}

// The values are eight hex digits. 000000FF gives red, and a chosen QColor(0x10, 0x20, 0x30) is
// saved as 00302010, so the lowest byte holds red. ChooseFont and ChooseColor are replaced so no
// dialog opens. Returning true accepts the choice.
TEST_F(FormFixture, FontAndColourCommandsSaveToCommonIniAndClr) {
    folder.WriteFile("common.ini", "[FONT]\r\nCHARSET=000000EE\r\n");
    folder.WriteFile("TAVOMON.clr", "[frmLogin]\r\nFONTCOLOR=000000FF\r\n");
    TLoginTestFrm w;
    w.InitializeForm();
    EXPECT_EQ(w.Core()->Charset(), 0xEE);
    EXPECT_EQ(w.palette().color(QPalette::WindowText), QColor(255, 0, 0));

    w.Core()->ChooseFont = [](QFont& f) {
        f.setFamily(QStringLiteral("Serif"));
        f.setPointSize(11);
        f.setBold(true);
        f.setStrikeOut(true);
        return true;
    };
    w.Core()->ChooseColor = [](QColor& c) {
        c = QColor(0x10, 0x20, 0x30);
        return true;
    };
    // The font command writes NAME, SIZE and STYLE: bold plus strike-out becomes "BS". CHARSET
    // keeps the value read at start-up.
    EXPECT_TRUE(w.SystemCommand(TMLFormCore::cmFontProperty));
    TIniFile common(folder.File("common.ini"));
    EXPECT_EQ(common.ReadString("FONT", "NAME", "?"), QStringLiteral("Serif"));
    EXPECT_EQ(common.ReadString("FONT", "SIZE", "?"), QStringLiteral("11"));
    EXPECT_EQ(common.ReadString("FONT", "STYLE", "?"), QStringLiteral("BS"));
    EXPECT_EQ(common.ReadString("FONT", "CHARSET", "?"), QStringLiteral("000000EE"));
    EXPECT_TRUE(w.SystemCommand(TMLFormCore::cmFontColor));
    EXPECT_EQ(TIniFile(folder.File("TAVOMON.clr")).ReadString("frmLogin", "FONTCOLOR", "?"),
              QStringLiteral("00302010"));
    // The chosen colour is also applied to the Text palette role.
    EXPECT_EQ(w.palette().color(QPalette::Text), QColor(0x10, 0x20, 0x30));
    // A command number the form does not handle returns false.
    EXPECT_FALSE(w.SystemCommand(61536));
}

// With no colour or charset in the files, SaveFont writes the default window text colour and
// charset 1 in the eight-digit form.
TEST_F(FormFixture, DefaultColourIsWrittenAsTheWindowTextColour) {
    TLoginTestFrm w;
    w.InitializeForm();
    w.SaveFont();
    EXPECT_EQ(TIniFile(folder.File("TAVOMON.clr")).ReadString("frmLogin", "FONTCOLOR", "?"),
              QStringLiteral("FF000008"));
    EXPECT_EQ(TIniFile(folder.File("common.ini")).ReadString("FONT", "CHARSET", "?"),
              QStringLiteral("00000001"));
}

// The system menu holds a separator, then the font commands, each with its command number in the
// action's data. The actions are also added to the window itself. "Interface Language" appears
// only once a language folder exists.
TEST_F(FormFixture, WindowCommandsKeepTheirTextsAndNumbers) {
    auto texts = [](const QList<QAction*>& actions) {
        QStringList out;
        for (QAction* a : actions)
            out << (a->isSeparator() ? QStringLiteral("-") : a->text() + u'=' + a->data().toString());
        return out;
    };
    {
        TLoginTestFrm w;
        w.InitializeForm();
        EXPECT_EQ(texts(w.Core()->SystemMenuActions()),
                  QStringList({"-", "Font Property=1025", "Font Color=1026"}));
        EXPECT_TRUE(w.actions().contains(w.Core()->SystemMenuActions()[1]));
    }
    QDir().mkpath(folder.File("language"));
    TLoginTestFrm w;
    w.InitializeForm();
    EXPECT_EQ(texts(w.Core()->SystemMenuActions()),
              QStringList({"-", "Font Property=1025", "Font Color=1026", "Interface Language=1027"}));
}

// Only the "Czech" folder is offered: the hidden folder, the plain file and the folder whose name
// holds line breaks are left out. Picking a language stores its name under PATHS/LANGUAGE,
// switches the language file and reloads the window's texts.
TEST_F(FormFixture, PickingALanguageStoresItAndReloadsTheWindow) {
    QDir().mkpath(folder.File("language/Czech"));
    QDir().mkpath(folder.File("language/.hidden"));
    folder.WriteFile("language/readme.txt", "not a language");
    // A name that cannot stand on one ini line would write keys of its own into "common.ini".
    QDir().mkpath(folder.File("language/x\n[FONT]\nNAME=Evil"));
    writeLanguage("language/Czech/TAVOMON.lng", {{"frmLogin", "Caption", "Přihlášení"}});
    TLoginTestFrm w;
    w.InitializeForm();
    QMenu* menu = w.Core()->BuildLanguageMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Czech"));
    // The '&' of a menu accelerator in the clicked text is ignored.
    w.Core()->LanguageItemClick(QStringLiteral("&Czech"));
    EXPECT_EQ(TIniFile(folder.File("common.ini")).ReadString("PATHS", "LANGUAGE", "?"),
              QStringLiteral("Czech"));
    EXPECT_EQ(LanguageFileName(), QStringLiteral("language/Czech/TAVOMON.lng"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Přihlášení  - 1.10"));
}

// Font, colour and language chosen while the disk is full (the process may not write past
// 2 KiB; the files are larger): the user is told which file was not saved and why, and the files
// keep their bytes.
TEST_F(FormFixture, AChoiceThatCannotBeSavedIsShownAndTheFilesKeepTheirBytes) {
    // A 3000-character comment line makes both files larger than the 2048-byte limit set below, so
    // every rewrite of them fails.
    const QByteArray padding = "; " + QByteArray(3000, '-') + "\r\n";
    folder.WriteFile("common.ini", padding + "[FONT]\r\nCHARSET=000000EE\r\n");
    folder.WriteFile("TAVOMON.clr", padding + "[frmLogin]\r\nFONTCOLOR=000000FF\r\n");
    QDir().mkpath(folder.File("language/Czech"));
    const QByteArray common = folder.ReadFile("common.ini");
    const QByteArray clr = folder.ReadFile("TAVOMON.clr");
    TLoginTestFrm w;
    w.InitializeForm();
    QStringList shown;
    // Collects the failure texts instead of showing them, so their number and order can be
    // checked.
    w.Core()->ShowSaveFailure = [&shown](const QString& Text) { shown << Text; };
    w.Core()->ChooseFont = [](QFont& f) {
        f.setPointSize(15);
        return true;
    };
    w.Core()->ChooseColor = [](QColor& c) {
        c = QColor(0x10, 0x20, 0x30);
        return true;
    };
    {
        // The limit lasts only for this block. The three choices are made while it holds.
        TFileSizeLimit limit(2048);
        ASSERT_TRUE(limit.Active());
        EXPECT_TRUE(w.SystemCommand(TMLFormCore::cmFontProperty));
        EXPECT_TRUE(w.SystemCommand(TMLFormCore::cmFontColor));
        w.Core()->LanguageItemClick(QStringLiteral("Czech"));
    }
    // One message is expected for each choice, in the order made, each naming what was lost, the
    // file and the "File too large" reason.
    ASSERT_EQ(shown.size(), 3) << shown.join(u'\n').toStdString();
    const struct {
        const char* Text;
        const char* File;
    } expected[] = {{"Font not saved to", "common.ini"},
                    {"Font colour not saved to", "TAVOMON.clr"},
                    {"Language choice not saved to", "common.ini"}};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(shown[i].contains(QLatin1String(expected[i].Text)) &&
                    shown[i].contains(QLatin1String(expected[i].File)) &&
                    shown[i].contains(QStringLiteral("File too large")))
            << shown[i].toStdString();
    // Both files are compared byte for byte with their contents before the choices.
    EXPECT_TRUE(folder.ReadFile("common.ini") == common);
    EXPECT_TRUE(folder.ReadFile("TAVOMON.clr") == clr);
}

// A TRANSLATE_MODE of 5 turns the mode on and is written back as 1. Shift+Ctrl+right-click on a
// label opens an edit box holding its text. Leaving the box by moving focus applies the new text
// and saves the language section with force, so btnOk.Caption is written as well.
TEST_F(FormFixture, TranslateModeEditsALabelInPlaceAndSavesWithForce) {
    folder.WriteFile("TAVOMON.ini", "[SYSTEM]\r\nTRANSLATE_MODE=5\r\n");
    writeLanguage("language/en/TAVOMON.lng", {{"frmLogin", "lblUser.Caption", "User"}});
    SetLanguageFile(QStringLiteral("language/en/TAVOMON.lng"));
    TLoginTestFrm w;
    showActive(&w);
    ASSERT_TRUE(w.Core()->TranslateMode());
    EXPECT_TRUE(folder.ReadFile("TAVOMON.ini").contains("TRANSLATE_MODE=1"));

    // While the edit box is open, type a new text and leave it by moving the focus.
    QTimer::singleShot(0, [&] {
        QLineEdit* edit = w.Core()->TranslateEdit();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QStringLiteral("User"));
        EXPECT_EQ(edit->property("tag").toInt(), 99);
        edit->setText(QStringLiteral("Operator"));
        w.edName->setFocus();
        // If the box is still open, no focus change reached it, so a FocusOut event is sent
        // directly.
        if (w.Core()->TranslateEdit()) { // no focus change on some platforms: leave explicitly
            QFocusEvent out(QEvent::FocusOut);
            QApplication::sendEvent(edit, &out);
        }
    });
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::RightButton,
                      Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier);
    QApplication::sendEvent(w.lblUser, &click);
    EXPECT_EQ(w.lblUser->text(), QStringLiteral("Operator"));
    EXPECT_EQ(language("language/en/TAVOMON.lng").ReadString("frmLogin", "lblUser.Caption", "?"),
              QStringLiteral("Operator"));
    EXPECT_EQ(language("language/en/TAVOMON.lng").ReadString("frmLogin", "btnOk.Caption", "?"),
              QStringLiteral("OK"));

    // The window caption goes through the input box.
    w.Core()->AskCaption = [](QString& c) {
        c = QStringLiteral("Sign in");
        return true;
    };
    QMouseEvent onWindow(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::RightButton,
                         Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier);
    QApplication::sendEvent(&w, &onWindow);
    EXPECT_EQ(language("language/en/TAVOMON.lng").ReadString("frmLogin", "Caption", "?"),
              QStringLiteral("Sign in"));
}

// Without a TRANSLATE_MODE key the mode is off, and the key is written into a SYSTEM section as 0.
// The same chord then opens no edit box.
TEST_F(FormFixture, TranslateModeOffIgnoresTheChordAndIsWrittenBack) {
    TLoginTestFrm w;
    showActive(&w);
    EXPECT_FALSE(w.Core()->TranslateMode());
    EXPECT_TRUE(folder.ReadFile("TAVOMON.ini").contains("[SYSTEM]\r\nTRANSLATE_MODE=0"));
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::RightButton,
                      Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier);
    QApplication::sendEvent(w.lblUser, &click);
    EXPECT_EQ(w.Core()->TranslateEdit(), nullptr);
}

// Return and Down move the focus to the next sibling, and Up moves it back. A combo box keeps Up
// for itself, and a push button keeps Return.
TEST_F(FormFixture, EnterAndArrowsMoveTheFocusAmongSiblings) {
    TLoginTestFrm w;
    auto* combo = new QComboBox(&w);
    combo->setObjectName(QStringLiteral("cbRole"));
    combo->addItems({"a", "b"});
    w.layout()->addWidget(combo);
    showActive(&w);
    w.edName->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), w.edName);
    sendKey(w.edName, Qt::Key_Return);
    EXPECT_EQ(w.focusWidget(), w.edEnterPassword);
    sendKey(w.edEnterPassword, Qt::Key_Up);
    EXPECT_EQ(w.focusWidget(), w.edName);
    sendKey(w.edName, Qt::Key_Down);
    EXPECT_EQ(w.focusWidget(), w.edEnterPassword);
    // Up in a combo box stays there; Enter on a push button is the button's.
    combo->setFocus();
    QApplication::processEvents();
    sendKey(combo, Qt::Key_Up);
    EXPECT_EQ(w.focusWidget(), combo);
    w.btnOk->setFocus();
    QApplication::processEvents();
    sendKey(w.btnOk, Qt::Key_Return);
    EXPECT_EQ(w.focusWidget(), w.btnOk);
    // The label inside the frame has no focusable sibling: the focus stays.
    w.NextControl(false, true);
}

// Folders created at the language and position file paths make both writes fail during
// destruction. Each failure must reach the error log.
TEST_F(FormFixture, ErrorsWhileTheWindowIsDestroyedAreLogged) {
    SetLanguageFile(QStringLiteral("language/en/TAVOMON.lng"));
    ASSERT_TRUE(QDir().mkpath(folder.File("language/en/TAVOMON.lng"))); // cannot be written
    ASSERT_TRUE(QDir().mkpath(folder.File("TAVOMON.pos")));
    {
        TLoginTestFrm w;
        w.InitializeForm();
        w.show(); // a window never shown saves no position
    }
    EXPECT_GE(errLines("cannot be written"), 1);
    EXPECT_EQ(errLines("Window position not saved"), 1);
}

// CR and LF in texts are saved as {CR} and {LF} so each value stays on one ini line. The version
// suffix is removed from the caption even when it holds a line break. A fresh form turns the
// markers back into line breaks.
TEST_F(FormFixture, MultiLineTextsStayOneIniLine) {
    SetLanguageFile(QStringLiteral("language/en/TAVOMON.lng"));
    {
        TLoginTestFrm w;
        w.InitializeForm();
        w.lblUser->setText(QStringLiteral("User\r\nname"));
        w.setWindowTitle(QStringLiteral("Log\nin  - 1.10"));
    }
    TIniFile lng = language("language/en/TAVOMON.lng");
    EXPECT_EQ(lng.ReadString("frmLogin", "lblUser.Caption", "?"), QStringLiteral("User{CR}{LF}name"));
    EXPECT_EQ(lng.ReadString("frmLogin", "Caption", "?"), QStringLiteral("Log{LF}in"));
    EXPECT_EQ(lng.ReadString("frmLogin", "lblUser.Hint", "?"), QStringLiteral("Who you are"));
    TLoginTestFrm again;
    again.InitializeForm();
    EXPECT_EQ(again.lblUser->text(), QStringLiteral("User\r\nname"));
    EXPECT_EQ(again.windowTitle(), QStringLiteral("Log\nin  - 1.10"));
}

// Texts that Qt could take for rich text, such as "<Del>", must appear as written. The label is
// switched to plain text, and the tooltip must show the same text. Both are saved unchanged, and a
// hint the program sets later is saved as set.
TEST_F(FormFixture, TextsFromTheFileAreShownAsPlainTextAndSavedAsTheyCame) {
    // What Qt shows of a text it guesses the format of.
    auto shown = [](const QString& Text) {
        if (!Qt::mightBeRichText(Text))
            return Text;
        QTextDocument doc;
        doc.setHtml(Text);
        return doc.toPlainText();
    };
    writeLanguage("language/en/TAVOMON.lng", {
                                                 {"frmLogin", "lblUser.Caption", "<Del> removes a user"},
                                                 {"frmLogin", "btnOk.Hint", "<Del> removes, <Ins> adds"},
                                                 {"frmLogin", "lblUser.Hint", "Who you are"},
                                             });
    SetLanguageFile(QStringLiteral("language/en/TAVOMON.lng"));
    TLoginTestFrm w;
    w.InitializeForm();
    EXPECT_EQ(w.lblUser->text(), QStringLiteral("<Del> removes a user"));
    EXPECT_EQ(w.lblUser->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown(w.btnOk->toolTip()), QStringLiteral("<Del> removes, <Ins> adds"));
    EXPECT_EQ(w.lblUser->toolTip(), QStringLiteral("Who you are"));
    ASSERT_TRUE(w.SaveLanguage(true));
    TIniFile lng = language("language/en/TAVOMON.lng");
    EXPECT_EQ(lng.ReadString("frmLogin", "btnOk.Hint", "?"), QStringLiteral("<Del> removes, <Ins> adds"));
    EXPECT_EQ(lng.ReadString("frmLogin", "lblUser.Caption", "?"), QStringLiteral("<Del> removes a user"));
    // A hint the program sets later is saved as it is.
    w.btnOk->setToolTip(QStringLiteral("Sign in"));
    ASSERT_TRUE(w.SaveLanguage(true));
    EXPECT_EQ(language("language/en/TAVOMON.lng").ReadString("frmLogin", "btnOk.Hint", "?"),
              QStringLiteral("Sign in"));
}

// A full disk (a small disk of its own, filled) is told with the disk's own reason for the files
// the windows write: an ini file, the language file and the message catalogue. Each failure is a
// line of the error log with that reason, the files keep their bytes and nothing is left beside
// them. The disk is full in two ways: no data block left (an empty lock file can still be made,
// the text cannot be written) and no file entry left (not even the lock can be made). A small
// disk keeps no room for root: there is no ordinary user's case to add.
TEST_F(FormFixture, AFullDiskIsToldAsSuchForIniLanguageAndMessageFiles) {
    const QString reason = QStringLiteral("No space left on device");
    // Runs once with no data blocks left and once with no file entries left. Each pass uses its
    // own folder under language and its own small disk, skipped where the disk cannot be made.
    for (const bool noEntries : {false, true}) {
        const QString dir =
            noEntries ? QStringLiteral("language/noentries") : QStringLiteral("language/noroom");
        SCOPED_TRACE(dir.toStdString());
        ASSERT_TRUE(QDir().mkpath(folder.File(dir)));
        TSmallDisk disk(folder.File(dir), 64 * 1024, noEntries ? 8 : 0);
        if (!disk.Made())
            GTEST_SKIP() << disk.Why().toStdString();
        writeLanguage(dir + QStringLiteral("/TAVOMON.lng"), {{"frmOther", "Caption", "Other"}});
        ASSERT_TRUE(folder.WriteFile(dir + QStringLiteral("/settings.ini"), "[A]\r\nK=1\r\n"));
        const QByteArray lng = folder.ReadFile(dir + QStringLiteral("/TAVOMON.lng"));
        const QByteArray ini = folder.ReadFile(dir + QStringLiteral("/settings.ini"));
        // The disk is filled only after the files are written, so their saved bytes can be
        // compared at the end.
        ASSERT_TRUE(noEntries ? disk.FillFiles() : disk.FillBlocks()) << disk.Why().toStdString();
        // Reads the error log again at each call, so it sees lines added since the last call.
        const auto log = [this] { return QString::fromUtf8(folder.ReadFile("TAVOMON.err")); };

        TIniFile settings(folder.File(dir + QStringLiteral("/settings.ini")));
        settings.WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("2"));
        QString error;
        // The error text names the file and ends with the disk's own reason.
        EXPECT_FALSE(settings.UpdateFile(&error));
        EXPECT_TRUE(error.contains(QStringLiteral("settings.ini\" not written: ") + reason))
            << error.toStdString();

        SetLanguageFile(dir + QStringLiteral("/TAVOMON.lng"));
        {
            TLoginTestFrm w;
            w.InitializeForm();
            // Records the log length so that only lines added by this save are checked.
            const qsizetype before = log().size();
            EXPECT_FALSE(w.SaveLanguage(true));
            const QStringList lines = log().mid(before).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            ASSERT_FALSE(lines.isEmpty());
            for (const QString& line : lines)
                EXPECT_TRUE(line.contains(QStringLiteral("Language file")) && line.contains(reason))
                    << line.toStdString();
        }
        // A text missing from the catalogue comes back unchanged. The failed catalogue write must
        // still add exactly one log line naming a path in this folder.
        EXPECT_EQ(GetLocalizedMessage(QStringLiteral("A text not in the catalogue")),
                  QStringLiteral("A text not in the catalogue"));
        const QStringList catalogue = log()
                                          .split(QStringLiteral("\r\n"))
                                          .filter(QStringLiteral("Message catalogue ") + folder.File(dir));
        ASSERT_EQ(catalogue.size(), 1) << log().toStdString();
        EXPECT_TRUE(catalogue[0].contains(reason)) << catalogue[0].toStdString();

        EXPECT_TRUE(folder.ReadFile(dir + QStringLiteral("/TAVOMON.lng")) == lng);
        EXPECT_TRUE(folder.ReadFile(dir + QStringLiteral("/settings.ini")) == ini);
        // Only the two files remain in the folder: a failed write leaves no lock or other file
        // beside them.
        EXPECT_EQ(
            QDir(folder.File(dir)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
            QStringList({QStringLiteral("TAVOMON.lng"), QStringLiteral("settings.ini")}))
            << "nothing left beside them";
        // Cleared at the end of each pass as well as in TearDown, so the second pass starts with
        // no language file set.
        SetLanguageFileName(QString());
    }
}

// The panel dialog in both builds, on the offscreen platform: defaults, the order of the checks
// with their messages and the control each one focuses, the message box of a failed OK, and the
// dialog function that fills it and takes its texts back.

#include "TDeviceForm.h"
#include "TestModal.h"
#include "TestProgramFolder.h"
#include "TestWindowLook.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

struct TFields {
    const char* Name;
    const char* Address;
    const char* SpyPort;
    const char* SpyFile;
    const char* Port; // design port (editor) or sharing port (server)
    const char* DesignFile;
};

void fill(TDeviceForm& Form, const TFields& F) {
    Form.edName->setText(QString::fromUtf8(F.Name));
    Form.edIPAddress->setText(QString::fromUtf8(F.Address));
    Form.edSpyPort->setText(QString::fromUtf8(F.SpyPort));
    Form.lbSpyFile->setText(QString::fromUtf8(F.SpyFile));
    if (Form.Build() == TDeviceFormBuild::Editor) {
        Form.edDesignPort->setText(QString::fromUtf8(F.Port));
        Form.lbDesignFile->setText(QString::fromUtf8(F.DesignFile));
    } else {
        Form.edTranslatePort->setText(QString::fromUtf8(F.Port));
    }
}

// The message of the first failing check and the control it focused ("" when all pass).
QString check(TDeviceForm& Form, QString* Focused) {
    Form.edName->setFocus(); // away from every other edit, nothing selected
    Form.edName->deselect();
    try {
        Form.CheckDeviceFields();
    } catch (const EDeviceFieldError& e) {
        QWidget* f = Form.focusWidget();
        *Focused = f ? f->objectName() : QString();
        if (auto* edit = qobject_cast<QLineEdit*>(f); edit && edit != Form.edName) {
            EXPECT_EQ(edit->selectedText(), edit->text()) << "the focused edit's text is selected";
        }
        return QString::fromStdString(e.what());
    }
    *Focused = QString();
    return QString();
}

} // namespace

TEST(DeviceForm, BuildsAndDefaults) {
    TTestProgramFolder folder;
    TDeviceForm editor(TDeviceFormBuild::Editor);
    TDeviceForm server(TDeviceFormBuild::Server);
    for (TDeviceForm* f : {&editor, &server}) {
        // The language (and with it the version suffix) is applied when the window is created.
        EXPECT_EQ(f->windowTitle(), CaptionWithVersion(QStringLiteral("Add Device")));
        EXPECT_EQ(f->grpDeviceParameters->title(), QStringLiteral("Device Parameters"));
        EXPECT_EQ(f->lbName->text(), QStringLiteral("Name : "));
        EXPECT_EQ(f->lbIPAddress->text(), QStringLiteral("IP Address :"));
        EXPECT_EQ(f->lbSpyPort->text(), QStringLiteral("Spy Port : "));
        EXPECT_EQ(f->edSpyPort->text(), QStringLiteral("502"));
        EXPECT_EQ(f->lbSpyFile->text(), QStringLiteral("tavo_spy.xml"));
        EXPECT_TRUE(f->lbSpyFile->isReadOnly());
        EXPECT_EQ(f->spbSpyFile->text(), QStringLiteral("..."));
        EXPECT_EQ(f->btnOk->text(), QStringLiteral("&OK"));
    }
    EXPECT_EQ(editor.edDesignPort->text(), QStringLiteral("7000"));
    EXPECT_EQ(editor.lbDesignFile->text(), QStringLiteral("tavo_cfg.xml"));
    EXPECT_EQ(editor.lbDesignPort->text(), QStringLiteral("Design Port : "));
    EXPECT_EQ(editor.edTranslatePort, nullptr);
    EXPECT_EQ(server.edTranslatePort->text(), QStringLiteral("7000"));
    EXPECT_EQ(server.lbTranslatePort->text(), QStringLiteral("Sharing Port : "));
    // As wide as a port needs at the dialog's font, like the spy port (no longer 48 pixels,
    // which cut the first digit at a larger font).
    EXPECT_EQ(server.edTranslatePort->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(server.edTranslatePort->sizeHint().width(), server.edSpyPort->sizeHint().width());
    EXPECT_EQ(server.edTranslatePort->sizeHint().width(), editor.edDesignPort->sizeHint().width());
    EXPECT_EQ(server.edDesignPort, nullptr);
    EXPECT_EQ(server.lbDesignFile, nullptr);
    EXPECT_EQ(server.findChild<QToolButton*>(QStringLiteral("spbDesignFile")), nullptr);
    // The server build's edits in their tab order.
    EXPECT_EQ(server.edName->nextInFocusChain(), server.edTranslatePort);
    QWidget* w = server.edTranslatePort;
    while (w && !qobject_cast<QLineEdit*>(w = w->nextInFocusChain())) {
    }
    EXPECT_EQ(w, server.edSpyPort);
    while (w && !qobject_cast<QLineEdit*>(w = w->nextInFocusChain())) {
    }
    EXPECT_EQ(w, server.edIPAddress);
}

TEST(DeviceForm, ChecksInOrderWithTheirMessagesAndFocus) {
    TTestProgramFolder folder;
    struct TCase {
        TDeviceFormBuild Build;
        TFields Fields;
        const char* Message; // "" when every check passes
        const char* Focused;
    };
    const TFields ok = {"North", "192.168.1.20", "502", "tavo_spy.xml", "7000", "tavo_cfg.xml"};
    const auto with = [&](auto Change) {
        TFields f = ok;
        Change(f);
        return f;
    };
    const QList<TCase> cases = {
        {TDeviceFormBuild::Editor, ok, "", ""},
        {TDeviceFormBuild::Server, ok, "", ""},
        {TDeviceFormBuild::Server, with([](TFields& f) { f.Name = " \t"; }), "Need Panel Name", "edName"},
        // The name is checked before the address.
        {TDeviceFormBuild::Server, with([](TFields& f) {
             f.Name = "";
             f.Address = "1.2.3";
         }),
         "Need Panel Name", "edName"},
        {TDeviceFormBuild::Server, with([](TFields& f) { f.Address = "10.0.0.255"; }),
         "Need Correct IP Adress", "edIPAddress"},
        {TDeviceFormBuild::Editor, with([](TFields& f) { f.Address = "1-2.1.1.1"; }),
         "Need Correct IP Adress", "edIPAddress"},
        {TDeviceFormBuild::Editor, with([](TFields& f) { f.SpyPort = " "; }), "Need Correct Spy Port",
         "edSpyPort"},
        {TDeviceFormBuild::Server, with([](TFields& f) { f.SpyPort = "50x"; }), "Need Correct Spy Port",
         "edSpyPort"},
        // Nothing is focused for the file names: the focus stays where it was.
        {TDeviceFormBuild::Server, with([](TFields& f) { f.SpyFile = "  "; }), "Need Spy File", "edName"},
        {TDeviceFormBuild::Editor, with([](TFields& f) { f.Port = ""; }), "Need Correct Design Port",
         "edDesignPort"},
        {TDeviceFormBuild::Editor, with([](TFields& f) { f.DesignFile = ""; }), "Need Design File", "edName"},
        {TDeviceFormBuild::Server, with([](TFields& f) { f.Port = "70a0"; }), "Need Correct Trnslate Port",
         "edTranslatePort"},
        // The server build has no design file to check.
        {TDeviceFormBuild::Server, with([](TFields& f) { f.DesignFile = ""; }), "", ""},
        // Ports are numbers from 1 to 65535, in both builds.
        {TDeviceFormBuild::Server, with([](TFields& f) { f.Port = "99999"; }), "Need Correct Trnslate Port",
         "edTranslatePort"},
        {TDeviceFormBuild::Editor, with([](TFields& f) { f.Port = "65536"; }), "Need Correct Design Port",
         "edDesignPort"},
        {TDeviceFormBuild::Editor, with([](TFields& f) { f.SpyPort = "0"; }), "Need Correct Spy Port",
         "edSpyPort"},
        {TDeviceFormBuild::Server, with([](TFields& f) { f.SpyPort = "-502"; }), "Need Correct Spy Port",
         "edSpyPort"},
        {TDeviceFormBuild::Editor, with([](TFields& f) {
             f.SpyPort = "1";
             f.Port = " 65535 ";
         }),
         "", ""},
        // Leading blanks of a name pass.
        {TDeviceFormBuild::Editor, with([](TFields& f) { f.Name = "  North"; }), "", ""},
    };
    for (const TCase& c : cases) {
        TDeviceForm form(c.Build);
        form.show();
        fill(form, c.Fields);
        QString focused;
        const QString message = check(form, &focused);
        EXPECT_EQ(message, QString::fromLatin1(c.Message))
            << c.Fields.Name << "/" << c.Fields.Address << "/" << c.Fields.Port;
        if (*c.Message) {
            EXPECT_EQ(focused, QString::fromLatin1(c.Focused)) << c.Message;
        }
    }
}

TEST(DeviceForm, FailedOkShowsTheReasonAndStaysOpen) {
    TTestProgramFolder folder;
    TDeviceForm form(TDeviceFormBuild::Server);
    form.show();
    fill(form, {"North", "192.168.1.20", "502", "tavo_spy.xml", "70a0", ""});
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    OnModal<QMessageBox>([&](QMessageBox* box) {
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    form.btnOkClick();
    EXPECT_EQ(caption, QStringLiteral("Incorrect Parameter"));
    EXPECT_EQ(text, QStringLiteral("Need Correct Trnslate Port"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.focusWidget(), form.edTranslatePort);
    form.edTranslatePort->setText(QStringLiteral("7001"));
    form.btnOkClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST(DeviceForm, DialogFillsAndTakesBackTheTexts) {
    TTestProgramFolder folder;
    // Adding: empty texts show the defaults; OK gives the texts back as they stand.
    QString name, address, spyPort, spyFile, port, designFile = QStringLiteral("unchanged");
    OnModal<TDeviceForm>([](TDeviceForm* f) {
        EXPECT_TRUE(f->edName->text().isEmpty());
        EXPECT_EQ(f->edSpyPort->text(), QStringLiteral("502"));
        EXPECT_EQ(f->edTranslatePort->text(), QStringLiteral("1001"));
        f->edName->setText(QStringLiteral(" North "));
        f->edIPAddress->setText(QStringLiteral("10.0.0.7"));
        f->btnOk->click();
    });
    port = QStringLiteral("1001");
    ASSERT_TRUE(
        EditDeviceDialog(TDeviceFormBuild::Server, name, address, spyPort, spyFile, port, designFile));
    EXPECT_EQ(name, QStringLiteral(" North "));
    EXPECT_EQ(address, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(spyPort, QStringLiteral("502"));
    EXPECT_EQ(spyFile, QStringLiteral("tavo_spy.xml"));
    EXPECT_EQ(port, QStringLiteral("1001"));
    EXPECT_EQ(designFile, QStringLiteral("unchanged")); // the server build leaves it alone

    // Editing a panel whose stored spy port and design port are empty: the defaults are shown and
    // written back; a file chosen elsewhere is stored by its name only.
    name = QStringLiteral("South");
    address = QStringLiteral("10.0.0.8");
    spyPort = QString();
    spyFile = QStringLiteral("spy2.xml");
    port = QString();
    designFile = QString();
    OnModal<TDeviceForm>([](TDeviceForm* f) {
        EXPECT_EQ(f->lbSpyFile->text(), QStringLiteral("spy2.xml"));
        f->PickFile = [](QWidget*, const QString& Initial) {
            EXPECT_TRUE(Initial.endsWith(QStringLiteral("cfg")));
            return QStringLiteral("/elsewhere/designs/cfg3.xml");
        };
        f->spbDesignFile->click();
        f->btnOk->click();
    });
    ASSERT_TRUE(
        EditDeviceDialog(TDeviceFormBuild::Editor, name, address, spyPort, spyFile, port, designFile));
    EXPECT_EQ(spyPort, QStringLiteral("502"));
    EXPECT_EQ(port, QStringLiteral("7000"));
    EXPECT_EQ(designFile, QStringLiteral("cfg3.xml"));

    // Cancel changes nothing, also after typing; a cancelled file choice changes nothing either.
    OnModal<TDeviceForm>([](TDeviceForm* f) {
        f->PickFile = [](QWidget*, const QString&) { return QString(); };
        f->spbSpyFile->click();
        EXPECT_EQ(f->lbSpyFile->text(), QStringLiteral("spy2.xml"));
        f->edName->setText(QStringLiteral("Other"));
        f->btnCancel->click();
    });
    EXPECT_FALSE(
        EditDeviceDialog(TDeviceFormBuild::Editor, name, address, spyPort, spyFile, port, designFile));
    EXPECT_EQ(name, QStringLiteral("South"));
}

// With a larger common font (as the login's font command sets it for every window), the ports and
// the address are shown whole, in the editor's dialog and in the server's: the edits are as wide
// as their font needs for the widest value. The description file names take the font too, and
// show their whole text in their tips.
TEST(DeviceForm, PortsAndAddressesAreWholeAtALargerFont) {
    for (int size : {14, 24}) {
        TTestProgramFolder folder(QStringLiteral("TAVOCFG"));
        folder.WriteFile(QStringLiteral("common.ini"),
                         QStringLiteral("[FONT]\r\nNAME=DejaVu Sans\r\nSIZE=%1\r\n").arg(size).toLatin1());
        for (TDeviceFormBuild build : {TDeviceFormBuild::Editor, TDeviceFormBuild::Server}) {
            SCOPED_TRACE(testing::Message()
                         << size << " pt, " << (build == TDeviceFormBuild::Editor ? "editor" : "server"));
            TDeviceForm form(build);
            fill(form, {"North", "192.168.100.200", "47101", "tavo_spy.xml", "65535", "tavo_cfg.xml"});
            form.show();
            QCoreApplication::processEvents();
            ASSERT_EQ(form.edSpyPort->font().pointSize(), size);
            QList<QLineEdit*> values{form.edIPAddress, form.edSpyPort};
            values << (build == TDeviceFormBuild::Editor ? form.edDesignPort : form.edTranslatePort);
            for (QLineEdit* edit : values) {
                SCOPED_TRACE(edit->objectName().toStdString());
                EXPECT_EQ(TextsOutside(edit, edit->contentsRect()), QStringList());
                EXPECT_LE(edit->mapTo(&form, edit->rect().bottomRight()).x(), form.width());
            }
            EXPECT_EQ(form.lbSpyFile->font().pointSize(), size);
            EXPECT_EQ(form.lbSpyFile->toolTip(), QStringLiteral("tavo_spy.xml"));
        }
    }
}

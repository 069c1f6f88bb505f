#include "TDeviceForm.h"

#include "MLfmt.h"
#include "uUtils.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

QLabel* label(QWidget* Parent, const char* Name, const char* Text) {
    auto* l = new QLabel(QString::fromLatin1(Text), Parent);
    l->setObjectName(QString::fromLatin1(Name));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

QLineEdit* edit(QWidget* Parent, const char* Name, const QString& Text = {}, int Width = 0) {
    auto* e = new QLineEdit(Text, Parent);
    e->setObjectName(QString::fromLatin1(Name));
    if (Width > 0)
        e->setFixedWidth(Width);
    return e;
}

// A file name shown like a label: right-aligned, no frame, not typed into.
QLineEdit* fileLabel(QWidget* Parent, const char* Name, const char* Text) {
    QLineEdit* e = edit(Parent, Name, QString::fromLatin1(Text));
    e->setReadOnly(true);
    e->setFrame(false);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setFocusPolicy(Qt::NoFocus);
    e->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    return e;
}

QToolButton* pickButton(QWidget* Parent, const char* Name) {
    auto* b = new QToolButton(Parent);
    b->setObjectName(QString::fromLatin1(Name));
    b->setText(QStringLiteral("..."));
    return b;
}

// The check failed at Control: focus and select it, then raise the translated message.
[[noreturn]] void refuse(QLineEdit* Control, const char* Message) {
    if (Control) {
        Control->setFocus(Qt::OtherFocusReason);
        Control->selectAll();
    }
    throw EDeviceFieldError(GetLocalizedMessage(QString::fromLatin1(Message), QStringLiteral("PANELS")));
}

bool isPort(const QLineEdit* Edit) {
    const QString text = Edit->text().trimmed();
    return !text.isEmpty() && IsIntegerText(text);
}

} // namespace

TDeviceForm::TDeviceForm(TDeviceFormBuild Build, QWidget* Parent) : TMLForm(Parent), FBuild(Build) {
    setObjectName(QStringLiteral("DeviceForm"));
    setWindowTitle(QStringLiteral("Add Device"));
    setModal(true);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);

    auto* outer = new QVBoxLayout(this);
    grpDeviceParameters = new QGroupBox(QStringLiteral("Device Parameters"), this);
    grpDeviceParameters->setObjectName(QStringLiteral("grpDeviceParameters"));
    outer->addWidget(grpDeviceParameters, 1);
    auto* grid = new QGridLayout(grpDeviceParameters);

    lbName = label(grpDeviceParameters, "lbName", "Name : ");
    edName = edit(grpDeviceParameters, "edName");
    lbIPAddress = label(grpDeviceParameters, "lbIPAddress", "IP Address :");
    edIPAddress = edit(grpDeviceParameters, "edIPAddress");
    lbSpyPort = label(grpDeviceParameters, "lbSpyPort", "Spy Port : ");
    edSpyPort = edit(grpDeviceParameters, "edSpyPort", QStringLiteral("502"), 48);
    lbSpyFileName = label(grpDeviceParameters, "lbSpyFileName", "File : ");
    lbSpyFile = fileLabel(grpDeviceParameters, "lbSpyFile", "tavo_spy.xml");
    spbSpyFile = pickButton(grpDeviceParameters, "spbSpyFile");

    grid->addWidget(lbName, 0, 0);
    grid->addWidget(edName, 0, 1, 1, 4);
    grid->addWidget(lbIPAddress, 1, 0);
    grid->addWidget(edIPAddress, 1, 1, 1, 4);
    grid->addWidget(lbSpyPort, 2, 0);
    grid->addWidget(edSpyPort, 2, 1);
    grid->addWidget(lbSpyFileName, 2, 2);
    grid->addWidget(lbSpyFile, 2, 3);
    grid->addWidget(spbSpyFile, 2, 4);
    connect(spbSpyFile, &QToolButton::clicked, this, [this] { spbSpyFileClick(); });

    if (FBuild == TDeviceFormBuild::Editor) {
        lbDesignPort = label(grpDeviceParameters, "lbDesignPort", "Design Port : ");
        edDesignPort = edit(grpDeviceParameters, "edDesignPort", QStringLiteral("7000"), 48);
        lbDesignFileName = label(grpDeviceParameters, "lbDesignFileName", "File : ");
        lbDesignFile = fileLabel(grpDeviceParameters, "lbDesignFile", "tavo_cfg.xml");
        spbDesignFile = pickButton(grpDeviceParameters, "spbDesignFile");
        grid->addWidget(lbDesignPort, 3, 0);
        grid->addWidget(edDesignPort, 3, 1);
        grid->addWidget(lbDesignFileName, 3, 2);
        grid->addWidget(lbDesignFile, 3, 3);
        grid->addWidget(spbDesignFile, 3, 4);
        connect(spbDesignFile, &QToolButton::clicked, this, [this] { spbDesignFileClick(); });
    } else {
        lbTranslatePort = label(grpDeviceParameters, "lbTranslatePort", "Sharing Port : ");
        edTranslatePort = edit(grpDeviceParameters, "edTranslatePort", QStringLiteral("7000"), 48);
        grid->addWidget(lbTranslatePort, 3, 0);
        grid->addWidget(edTranslatePort, 3, 1);
    }
    grid->setColumnStretch(3, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnCancel =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    btnOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("&OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOk);
    outer->addLayout(buttons);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });

    if (FBuild == TDeviceFormBuild::Server) {
        setTabOrder(edName, edTranslatePort);
        setTabOrder(edTranslatePort, edSpyPort);
        setTabOrder(edSpyPort, edIPAddress);
    }
    resize(472, 182);

    PickFile = [](QWidget* Parent, const QString& InitialFolder) {
        return QFileDialog::getOpenFileName(Parent, QString(), InitialFolder,
                                            QStringLiteral("XML (*.xml);;* (*)"));
    };
}

void TDeviceForm::CheckDeviceFields() {
    if (edName->text().trimmed().isEmpty())
        refuse(edName, "Need Panel Name");
    const QString address = edIPAddress->text().trimmed();
    if (address.isEmpty() || !IsValidIPAddress(address))
        refuse(edIPAddress, "Need Correct IP Adress");
    if (!isPort(edSpyPort))
        refuse(edSpyPort, "Need Correct Spy Port");
    if (lbSpyFile->text().trimmed().isEmpty())
        refuse(nullptr, "Need Spy File");
    if (FBuild == TDeviceFormBuild::Editor) {
        if (!isPort(edDesignPort))
            refuse(edDesignPort, "Need Correct Design Port");
        if (lbDesignFile->text().trimmed().isEmpty())
            refuse(nullptr, "Need Design File");
    } else if (!isPort(edTranslatePort)) {
        refuse(edTranslatePort, "Need Correct Trnslate Port");
    }
}

void TDeviceForm::btnOkClick() {
    try {
        CheckDeviceFields();
    } catch (const EDeviceFieldError& e) {
        setResult(QDialog::Rejected);
        QMessageBox box(QMessageBox::Warning,
                        GetLocalizedMessage(QStringLiteral("Incorrect Parameter"), QStringLiteral("COMMON")),
                        QString::fromStdString(e.what()), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    accept();
}

void TDeviceForm::pickInto(QLineEdit* Target) {
    if (!PickFile || !Target)
        return;
    const QString chosen = PickFile(this, ProgramRelativePath(QStringLiteral("cfg")));
    if (!chosen.isEmpty())
        Target->setText(QFileInfo(chosen).fileName());
}

void TDeviceForm::spbSpyFileClick() {
    pickInto(lbSpyFile);
}

void TDeviceForm::spbDesignFileClick() {
    pickInto(lbDesignFile);
}

bool EditDeviceDialog(TDeviceFormBuild Build, QString& Name, QString& IpAddr, QString& SpyPort,
                      QString& SpyConfig, QString& Port, QString& DesignConfig) {
    auto form = std::make_unique<TDeviceForm>(Build, QApplication::activeWindow());
    form->edName->setText(Name);
    form->edIPAddress->setText(IpAddr);
    const auto fillIfGiven = [](QLineEdit* Control, const QString& Text) {
        if (Control && !Text.trimmed().isEmpty())
            Control->setText(Text);
    };
    fillIfGiven(form->edSpyPort, SpyPort);
    fillIfGiven(form->lbSpyFile, SpyConfig);
    if (Build == TDeviceFormBuild::Editor) {
        fillIfGiven(form->edDesignPort, Port);
        fillIfGiven(form->lbDesignFile, DesignConfig);
    } else {
        fillIfGiven(form->edTranslatePort, Port);
    }
    if (form->exec() != QDialog::Accepted)
        return false;
    Name = form->edName->text();
    IpAddr = form->edIPAddress->text();
    SpyPort = form->edSpyPort->text();
    SpyConfig = form->lbSpyFile->text();
    if (Build == TDeviceFormBuild::Editor) {
        Port = form->edDesignPort->text();
        DesignConfig = form->lbDesignFile->text();
    } else {
        Port = form->edTranslatePort->text();
    }
    return true;
}

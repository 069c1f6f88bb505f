#include "TDialogParts.h"

#include "MLfmt.h"
#include "uUtils.h"

#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace DialogParts {

QLabel* Label(QWidget* Parent, const char* Name, const char* Text) {
    auto* l = new QLabel(QString::fromLatin1(Text), Parent);
    l->setObjectName(QString::fromLatin1(Name));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

QLineEdit* Edit(QWidget* Parent, const char* Name, const QString& Text, int Width) {
    auto* e = new QLineEdit(Text, Parent);
    e->setObjectName(QString::fromLatin1(Name));
    if (Width > 0)
        e->setFixedWidth(Width);
    return e;
}

QLineEdit* FileLabel(QWidget* Parent, const char* Name, const QString& Text) {
    QLineEdit* e = Edit(Parent, Name, Text);
    e->setReadOnly(true);
    e->setFrame(false);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setFocusPolicy(Qt::NoFocus);
    e->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    return e;
}

QToolButton* ToolButton(QWidget* Parent, const char* Name, const char* Text) {
    auto* b = new QToolButton(Parent);
    b->setObjectName(QString::fromLatin1(Name));
    b->setText(QString::fromLatin1(Text));
    return b;
}

void AddOkCancel(QDialog* Dialog, QVBoxLayout* Layout, QPushButton*& Ok, QPushButton*& Cancel) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Cancel = new QPushButton(Dialog->style()->standardIcon(QStyle::SP_DialogCancelButton),
                             QStringLiteral("Cancel"), Dialog);
    Cancel->setObjectName(QStringLiteral("btnCancel"));
    Cancel->setAutoDefault(false);
    Ok = new QPushButton(Dialog->style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("&OK"),
                         Dialog);
    Ok->setObjectName(QStringLiteral("btnOk"));
    Ok->setDefault(true);
    buttons->addWidget(Cancel);
    buttons->addWidget(Ok);
    Layout->addLayout(buttons);
    QObject::connect(Cancel, &QPushButton::clicked, Dialog, &QDialog::reject);
}

void SetDialogFont(QWidget* Dialog) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    Dialog->setFont(f);
}

void Refuse(QLineEdit* Control, const char* Message, const char* Section) {
    Refuse(Control, Message, Section, QString());
}

void Refuse(QLineEdit* Control, const char* Message, const char* Section, const QString& Detail) {
    if (Control) {
        Control->setFocus(Qt::OtherFocusReason);
        Control->selectAll();
    }
    throw EDialogFieldError(GetLocalizedMessage(QString::fromLatin1(Message), QString::fromLatin1(Section)) +
                            Detail);
}

void ConfirmWhenChecked(QDialog* Dialog, const std::function<void()>& Check) {
    try {
        Check();
    } catch (const EDialogFieldError& e) {
        Dialog->setResult(QDialog::Rejected);
        QMessageBox box(QMessageBox::Warning,
                        GetLocalizedMessage(QStringLiteral("Incorrect Parameter"), QStringLiteral("COMMON")),
                        QString::fromStdString(e.what()), QMessageBox::Ok, Dialog);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    Dialog->accept();
}

QString PickPictureFile(QWidget* Parent) {
    return QFileDialog::getOpenFileName(Parent, QString(), ProgramRelativePath(QStringLiteral("cfg")),
                                        QStringLiteral("Pictures (*.bmp *.jpg *.jpeg *.png *.gif);;* (*)"));
}

} // namespace DialogParts

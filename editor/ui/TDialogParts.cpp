/*
 * Provides the controls the editor's dialogs share, made alike with object names and defaults, and
 * the path a failed check takes. TValueEdit sizes itself from a sample of the widest value it
 * holds. A check calls Refuse, which focuses the failing edit and throws EDialogFieldError with a
 * translated message. ConfirmWhenChecked catches that error, shows the reason and keeps the dialog
 * open; it accepts the dialog only when the check returns.
 */
#include "TDialogParts.h"

#include "MLWindowLanguage.h"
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
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVBoxLayout>

TValueEdit::TValueEdit(const QString& Widest, QWidget* Parent) : QLineEdit(Parent), FWidest(Widest) {}

QSize TValueEdit::sizeHint() const {
    // As QLineEdit sizes itself, for the widest value instead of a number of characters: the
    // text, its margins, the cursor, and the frame the style draws around it.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QMargins margins = textMargins();
    // For example, if "88888" advances 40 pixels and the text margins are zero, then text is 40 +
    // 4 + 0 + 1 = 45; the style then adds its frame around that width.
    const int text = fontMetrics().horizontalAdvance(FWidest) + 2 * 2 + margins.left() + margins.right() + 1;
    // The base hint is used only for its height.
    const QSize base = QLineEdit::sizeHint();
    const int width =
        style()
            ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text, fontMetrics().height()), this)
            .width();
    return QSize(width, base.height());
}

QSize TValueEdit::minimumSizeHint() const {
    // The minimum width equals the hint, so a layout never squeezes the edit below the widest
    // value.
    return QSize(sizeHint().width(), QLineEdit::minimumSizeHint().height());
}

namespace DialogParts {

QLabel* Label(QWidget* Parent, const char* Name, const char* Text) {
    auto* l = new QLabel(QString::fromLatin1(Text), Parent);
    l->setObjectName(QString::fromLatin1(Name));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

QLineEdit* Edit(QWidget* Parent, const char* Name, const QString& Text) {
    auto* e = new QLineEdit(Text, Parent);
    e->setObjectName(QString::fromLatin1(Name));
    return e;
}

TValueEdit* ValueEdit(QWidget* Parent, const char* Name, const QString& Text, const QString& Widest,
                      bool Fixed) {
    auto* e = new TValueEdit(Widest, Parent);
    e->setObjectName(QString::fromLatin1(Name));
    e->setText(Text);
    // Only the horizontal policy changes, so the edit keeps the width of its hint; the vertical
    // policy stays as it was.
    if (Fixed)
        e->setSizePolicy(QSizePolicy::Fixed, e->sizePolicy().verticalPolicy());
    return e;
}

QLineEdit* FileLabel(QWidget* Parent, const char* Name, const QString& Text) {
    QLineEdit* e = Edit(Parent, Name, Text);
    e->setReadOnly(true);
    e->setFrame(false);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Because the label cannot take focus, checks on the file pass a null control to Refuse.
    e->setFocusPolicy(Qt::NoFocus);
    // Its background the dialog's. A palette, not a style sheet: a widget with a style sheet no
    // longer takes the font of its window, and the name would stay small at a larger font.
    QPalette palette = e->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    e->setPalette(palette);
    // A name longer than the room is scrolled to its end; the tip shows it whole.
    const auto tip = [e] { e->setToolTip(PlainTextToolTip(e->text())); };
    // The tip follows every change, including setText from a file choice; the call below sets it
    // for the initial text.
    QObject::connect(e, &QLineEdit::textChanged, e, tip);
    tip();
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
    // With Cancel not auto-default and OK default, Enter presses OK.
    Cancel->setAutoDefault(false);
    Ok = new QPushButton(Dialog->style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("&OK"),
                         Dialog);
    Ok->setObjectName(QStringLiteral("btnOk"));
    Ok->setDefault(true);
    buttons->addWidget(Cancel);
    buttons->addWidget(Ok);
    Layout->addLayout(buttons);
    // Only Cancel is wired here; each dialog connects OK to its own handler.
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
    // Focus moves before the throw, so the control is focused and selected when the message box
    // closes.
    if (Control) {
        Control->setFocus(Qt::OtherFocusReason);
        Control->selectAll();
    }
    // Message is a key looked up in Section; Detail is appended untranslated, e.g. a panel name.
    throw EDialogFieldError(GetLocalizedMessage(QString::fromLatin1(Message), QString::fromLatin1(Section)) +
                            Detail);
}

void ConfirmWhenChecked(QDialog* Dialog, const std::function<void()>& Check) {
    try {
        Check();
    } catch (const EDialogFieldError& e) {
        // Neither accept nor reject is called, so the dialog stays open; any exception other than
        // EDialogFieldError passes through.
        Dialog->setResult(QDialog::Rejected);
        QMessageBox box(QMessageBox::Warning,
                        GetLocalizedMessage(QStringLiteral("Incorrect Parameter"), QStringLiteral("COMMON")),
                        QString::fromStdString(e.what()), QMessageBox::Ok, Dialog);
        // Plain text shows a name containing "<" as typed.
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

#include "TMailboxDialog.h"

#include "MLfmt.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <memory>

TMailboxDialog::TMailboxDialog(const QString& Text, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("MailboxDialog"));
    setWindowTitle(
        CaptionWithVersion(GetLocalizedMessage(QStringLiteral("Information"), QStringLiteral("MAILBOX"))));
    setModal(true);

    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);

    // Names and texts come from operators: never read as markup.
    FText = new QLabel(Text, this);
    FText->setObjectName(QStringLiteral("lbMessage"));
    FText->setTextFormat(Qt::PlainText);
    FText->setWordWrap(true);
    FText->setTextInteractionFlags(Qt::TextSelectableByMouse);

    FOk = new QPushButton(QStringLiteral("OK"), this);
    FOk->setObjectName(QStringLiteral("btnOk"));
    FOk->setDefault(true);
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(FText, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FOk);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    resize(360, sizeHint().height());
}

bool ShowMailboxDialog(const QString& Text) {
    auto dialog = std::make_unique<TMailboxDialog>(Text, QApplication::activeWindow());
    return dialog->exec() == QDialog::Accepted;
}

#include "TMailboxDialog.h"

#include "MLfmt.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Runs of more than this many characters without a blank get a place to wrap after every
// WrapStep characters.
constexpr int LongRun = 24;
constexpr int WrapStep = 8;

} // namespace

QString TMailboxDialog::Wrappable(const QString& Text) {
    // A label wraps at blanks only: one long name or word would make the box as wide as itself.
    // A zero-width space is a place to wrap that shows nothing.
    QString out;
    out.reserve(Text.size() + Text.size() / WrapStep);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= Text.size(); ++i) {
        if (i < Text.size() && !Text[i].isSpace())
            continue;
        const QStringView run = QStringView(Text).mid(runStart, i - runStart);
        if (run.size() > LongRun) {
            for (qsizetype k = 0; k < run.size(); k += WrapStep) {
                if (k > 0 && !run[k].isLowSurrogate() && !run[k].isMark())
                    out += QChar(0x200B);
                out += run.mid(k, std::min<qsizetype>(WrapStep, run.size() - k));
            }
        } else {
            out += run;
        }
        if (i < Text.size())
            out += Text[i];
        runStart = i + 1;
    }
    return out;
}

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

    // Names and texts come from operators: never read as markup, and wrapped also where a name or
    // word is longer than the box is wide.
    FText = new QLabel(Wrappable(Text), this);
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

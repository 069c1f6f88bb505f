#include "TElidedLabel.h"

#include "MLWindowLanguage.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {

QString oneLine(QString Text) {
    for (QChar& c : Text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return Text;
}

} // namespace

TElidedLabel::TElidedLabel(QWidget* Parent) : QLabel(Parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void TElidedLabel::setText(const QString& Text) {
    QLabel::setText(Text);
    updateToolTip();
}

void TElidedLabel::updateToolTip() {
    // Also when the text came through QLabel (the language file, a caller holding a QLabel).
    const QString tip = PlainTextToolTip(text());
    if (toolTip() != tip)
        setToolTip(tip);
}

QRect TElidedLabel::textRect() const {
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

QString TElidedLabel::ShownText() const {
    return fontMetrics().elidedText(oneLine(text()), Qt::ElideRight, std::max(0, textRect().width()));
}

int TElidedLabel::sideRoom() const {
    const QMargins m = contentsMargins();
    return 2 * frameWidth() + m.left() + m.right() + 2 * margin();
}

int TElidedLabel::lineHeight() const {
    const QMargins m = contentsMargins();
    return fontMetrics().height() + 2 * frameWidth() + m.top() + m.bottom() + 2 * margin();
}

QSize TElidedLabel::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    const int extra = sideRoom();
    const int whole = fm.horizontalAdvance(oneLine(text()));
    const int most = fm.averageCharWidth() * PreferredChars;
    return QSize(std::max(minimumSizeHint().width(), std::min(whole, most) + extra), lineHeight());
}

QSize TElidedLabel::minimumSizeHint() const {
    const QFontMetrics fm = fontMetrics();
    const int extra = sideRoom();
    const int whole = fm.horizontalAdvance(oneLine(text()));
    return QSize(std::min(whole, fm.averageCharWidth() * MinimumChars) + extra, lineHeight());
}

bool TElidedLabel::event(QEvent* Event) {
    if (Event->type() == QEvent::ToolTip)
        updateToolTip();
    return QLabel::event(Event);
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, textRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), ShownText(), foregroundRole());
}

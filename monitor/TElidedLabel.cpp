/*
 * Draws a one-line plain-text label. text() and the tool tip hold the whole text, while only the
 * part that fits is painted, cut at the right with an ellipsis. Size requests add sideRoom to
 * wholeWidth. The preferred width is capped at PreferredChars average characters unless
 * FAsksForWholeText is set, and the minimum at MinimumChars. paintEvent draws ShownText itself in
 * place of QLabel's painting.
 */
#include "TElidedLabel.h"

#include "MLWindowLanguage.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {

QString oneLine(QString Text) {
    // Line and paragraph breaks become blanks, so the text is measured and drawn as one line.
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
    const int width = std::max(0, textRect().width());
    const QString line = oneLine(text());
    // Text no wider than the rect is drawn as is. For example, a 120 px text in a 100 px rect is
    // cut by elidedText to fit 100 px with a trailing ellipsis.
    return wholeWidth() <= width ? line : fontMetrics().elidedText(line, Qt::ElideRight, width);
}

int TElidedLabel::sideRoom() const {
    const QMargins m = contentsMargins();
    return 2 * frameWidth() + m.left() + m.right() + 2 * margin();
}

int TElidedLabel::wholeWidth() const {
    // The whole pixels of horizontalAdvance() may fall short of the laid-out text by a fraction,
    // and elidedText() then cuts a text its label was sized for.
    return static_cast<int>(std::ceil(QFontMetricsF(font(), this).horizontalAdvance(oneLine(text()))));
}

void TElidedLabel::SetAsksForWholeText(bool Whole) {
    if (FAsksForWholeText == Whole)
        return;
    FAsksForWholeText = Whole;
    updateGeometry();
}

int TElidedLabel::lineHeight() const {
    const QMargins m = contentsMargins();
    return fontMetrics().height() + 2 * frameWidth() + m.top() + m.bottom() + 2 * margin();
}

QSize TElidedLabel::sizeHint() const {
    const int whole = wholeWidth();
    const int wanted =
        FAsksForWholeText ? whole : std::min(whole, fontMetrics().averageCharWidth() * PreferredChars);
    // The hint never falls below the minimum hint. For example, a 500 px text with a 7 px average
    // character asks for min(500, 7 × 32 = 224) plus side room by default.
    return QSize(std::max(minimumSizeHint().width(), wanted + sideRoom()), lineHeight());
}

QSize TElidedLabel::minimumSizeHint() const {
    // A short text asks only for its own width. For example, a 20 px text with 7 px characters
    // gives min(20, 28) = 20 plus side room.
    return QSize(std::min(wholeWidth(), fontMetrics().averageCharWidth() * MinimumChars) + sideRoom(),
                 lineHeight());
}

bool TElidedLabel::event(QEvent* Event) {
    if (Event->type() == QEvent::ToolTip)
        updateToolTip();
    return QLabel::event(Event);
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The QFrame border is drawn first, because QLabel's own painting does not run here.
    drawFrame(&painter);
    style()->drawItemText(&painter, textRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), ShownText(), foregroundRole());
}

#pragma once
// A one-line label for texts that come from operators and panels (names, notification lines):
// however long the text, the label asks for little room (or, when told so, for its whole text while
// its minimum stays small) and shows what fits, cut with "…", and the whole text is its tool tip. text() is
// the whole text, so the language file and the tests read what was set. The text is plain text; line breaks
// show as blanks.

#include <QLabel>

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* Parent = nullptr);

    // The widest a label asks for by itself, in average characters of its font (the layout may
    // give it more).
    static constexpr int PreferredChars = 32;
    // The narrowest it may become, in average characters.
    static constexpr int MinimumChars = 4;

    // Sets the text (plain) and its tool tip.
    void setText(const QString& Text);
    // The label asks for its whole text (not PreferredChars at most): it is cut only where the
    // layout has no room for it. Its minimum stays MinimumChars.
    void SetAsksForWholeText(bool Whole);
    // The text as it is drawn at the label's present width.
    QString ShownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    QRect textRect() const;
    int sideRoom() const;   // frame and margins beside the text
    int lineHeight() const; // one line with frame and margins
    // The text's width, rounded up: a label that wide shows it whole.
    int wholeWidth() const;
    void updateToolTip();

    bool FAsksForWholeText = false;
};

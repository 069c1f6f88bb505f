#pragma once
// A report laid out on pages: every text object placed with its final text, ready to paint.

#include "TReportTemplate.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

struct TPreparedText {
    QRectF Rect;    // mm from the paper's top left corner
    int Object = 0; // index into TPreparedReport::Objects
    QString Text;
};

struct TPreparedPage {
    std::vector<TPreparedText> Texts;
};

struct TPreparedReport {
    TReportPage Page;
    // The template's text objects (font, alignment, frame, fill), in band order.
    std::vector<TReportText> Objects;
    std::vector<TPreparedPage> Pages;

    int PageCount() const { return static_cast<int>(Pages.size()); }
    // The texts of one page in the order they were placed (tests and search).
    QStringList PageTexts(int Page) const;
};

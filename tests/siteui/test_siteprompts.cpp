// The message boxes behind the site model's questions, on the offscreen platform: the buttons
// answer as they say, Esc means Cancel (or No), the texts are plain, and the size question sits at
// the mouse cursor.

#include "TQtSitePrompts.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Acts on the next message box as soon as it is shown (given up after a few seconds).
void WhenBoxShows(std::function<void(QMessageBox*)> Act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, Act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box && ++*tries < 1000)
            return;
        timer->stop();
        timer->deleteLater();
        if (box)
            Act(box);
    });
    timer->start();
}

} // namespace

TEST(SitePrompts, YesNoCancelAnswersAsTheButtonsSay) {
    TQtSitePrompts prompts;
    struct Case {
        QMessageBox::StandardButton Button; // NoButton: Esc
        ISitePrompts::TAnswer Answer;
    };
    const Case cases[] = {{QMessageBox::Yes, ISitePrompts::TAnswer::Yes},
                          {QMessageBox::No, ISitePrompts::TAnswer::No},
                          {QMessageBox::Cancel, ISitePrompts::TAnswer::Cancel},
                          {QMessageBox::NoButton, ISitePrompts::TAnswer::Cancel}};
    for (const Case& c : cases) {
        QString text, caption;
        Qt::TextFormat format = Qt::AutoText;
        WhenBoxShows([&](QMessageBox* box) {
            text = box->text();
            caption = box->windowTitle();
            format = box->textFormat();
            if (c.Button == QMessageBox::NoButton)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(c.Button)->click();
        });
        EXPECT_EQ(prompts.AskYesNoCancel(QStringLiteral("<b>Save Configuration File?</b>"),
                                         QStringLiteral("Save File")),
                  c.Answer);
        EXPECT_EQ(text, QStringLiteral("<b>Save Configuration File?</b>"));
        EXPECT_EQ(caption, QStringLiteral("Save File"));
        EXPECT_EQ(format, Qt::PlainText);
    }
}

TEST(SitePrompts, TheSizeQuestionSitsAtTheCursorAndEscMeansNo) {
    TQtSitePrompts prompts;
    QCursor::setPos(QPoint(120, 80));
    const QPoint cursor = QCursor::pos();
    QPoint shownAt;
    WhenBoxShows([&](QMessageBox* box) {
        shownAt = box->pos();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_FALSE(prompts.AskYesNoAtCursor(QStringLiteral("Replace default size?")));
    EXPECT_EQ(shownAt, cursor);
    WhenBoxShows([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    EXPECT_TRUE(prompts.AskYesNoAtCursor(QStringLiteral("Replace default size?")));
}

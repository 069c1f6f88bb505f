/*
 * Polls from the event loop every 5 ms for the active modal widget of a given class and calls a
 * function with it once. CloseNextMessageBox builds on this to read a QMessageBox's text and
 * answer it with a chosen or default button.
 */
#include "TestModal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

void OnModalWidget(const char* ClassName, std::function<void(QWidget*)> Fn) {
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    const QByteArray name(ClassName);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, name, Fn] {
        QWidget* w = QApplication::activeModalWidget();
        // Another modal class, or a box not yet visible, keeps the timer polling.
        if (w && w->isVisible() && w->inherits(name.constData())) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            Fn(w);
        } else if (clock->elapsed() > 20000) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            ADD_FAILURE() << "no modal " << name.constData() << " appeared";
            if (w)
                w->close();
        }
    });
    timer->start();
}

void CloseNextMessageBox(QString* Text, int Button) {
    OnModal<QMessageBox>([Text, Button](QMessageBox* box) {
        if (Text)
            *Text = box->text();
        if (Button) {
            box->button(static_cast<QMessageBox::StandardButton>(Button))->click();
            return;
        }
        // With Button 0, the escape button wins, then the first button; a box with neither is
        // rejected.
        QAbstractButton* b = box->escapeButton();
        if (!b && !box->buttons().isEmpty())
            b = box->buttons().first();
        if (b)
            b->click();
        else
            box->reject();
    });
}

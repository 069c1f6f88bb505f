#pragma once
// Modal windows in tests on the offscreen platform: act on the next one once it is active.

#include <QWidget>

#include <functional>

// Calls Fn with the next modal widget of type T once it is active (polling the event loop); a
// window that never appears fails the test after a bounded wait and closes what is open.
void OnModalWidget(const char* ClassName, std::function<void(QWidget*)> Fn);
template <class T> void OnModal(std::function<void(T*)> Fn) {
    OnModalWidget(T::staticMetaObject.className(), [Fn](QWidget* W) { Fn(static_cast<T*>(W)); });
}
// Closes the next message box with its escape/only button and returns its text via Text.
void CloseNextMessageBox(QString* Text, int Button = 0);

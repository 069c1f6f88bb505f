#pragma once
// Small helpers of the tools that lay out a program folder and show a window: waiting while the
// event loop runs, and writing a whole file into its folder.

#include <QByteArray>
#include <QString>

#include <functional>

// True as soon as Predicate holds; false when it still does not after TimeoutMs. The calling
// thread handles its events meanwhile.
bool WaitHandlingEvents(const std::function<bool()>& Predicate, int TimeoutMs);
// Writes Data as the whole file Path (WriteWholeFile), creating its folder; true when all of it
// was written.
bool WriteFolderFile(const QString& Path, const QByteArray& Data);

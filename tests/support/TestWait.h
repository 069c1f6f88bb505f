#pragma once
// Waits for a condition while the calling thread keeps handling its events; never a fixed sleep.

#include <functional>

// True as soon as Predicate holds; false when it still does not after TimeoutMs.
bool WaitUntil(const std::function<bool()>& Predicate, int TimeoutMs = 15000);

class QProcess;
class QString;
// Reads lines of the process until one starts with Prefix and returns the rest of that line; a
// null text when none came within TimeoutMs or the process ended first.
QString WaitForProcessLine(QProcess& Process, const QString& Prefix, int TimeoutMs = 10000);

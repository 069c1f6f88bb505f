#pragma once
// Reading a program's SQLite database from a test, beside the program that writes it.

#include <QString>
#include <QVariant>

// One value of the database at Path, read through a read-only connection of the test's own that
// waits up to 5 s for another connection's lock. Null when the file cannot be opened (not there
// yet) or the query gives no value.
QVariant ReadOnlyScalar(const QString& Path, const QString& Sql);

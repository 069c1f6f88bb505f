/*
 * Reads one value from a SQLite file through a named connection that is opened, queried, closed
 * and removed within the call, so no connection outlives it.
 */
#include "TestDatabase.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <atomic>

QVariant ReadOnlyScalar(const QString& Path, const QString& Sql) {
    // The atomic counter gives each call its own connection name, since adding a connection under
    // a name already in use would replace that connection.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("test-read-only-%1").arg(++counter);
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(Path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(Sql) && q.next())
                value = q.value(0);
        }
        db.close();
    }
    // Removal comes after the block closes, once no QSqlDatabase object still refers to the
    // connection.
    QSqlDatabase::removeDatabase(name);
    return value;
}

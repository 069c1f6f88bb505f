/*
 * Wraps libsodium's string password hash. The trimmed password is encoded as UTF-8, hashed or
 * checked against a stored hash text, and the temporary copy is zeroed afterwards.
 */
#include "TPasswordHash.h"

#include <sodium.h>

#include <QByteArray>

bool InitPasswordHashing() {
    // The static local calls sodium_init only once and keeps its result for every later call.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

QString HashPassword(const QString& Password, unsigned long long OpsLimit, size_t MemLimit) {
    if (!InitPasswordHashing())
        return QString();
    QByteArray clear = Password.trimmed().toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str(out, clear.constData(), static_cast<unsigned long long>(clear.size()),
                                     OpsLimit, MemLimit);
    // The clear-text copy is wiped whether or not hashing succeeded.
    sodium_memzero(clear.data(), static_cast<size_t>(clear.size()));
    if (rc != 0)
        return QString();
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString& Hash, const QString& Password) {
    if (!InitPasswordHashing() || Hash.isEmpty())
        return false;
    const QByteArray stored = Hash.toLatin1();
    // A stored text too long to fit crypto_pwhash_STRBYTES with its terminating zero is refused
    // without calling libsodium.
    if (stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    QByteArray clear = Password.trimmed().toUtf8();
    const int rc = crypto_pwhash_str_verify(stored.constData(), clear.constData(),
                                            static_cast<unsigned long long>(clear.size()));
    sodium_memzero(clear.data(), static_cast<size_t>(clear.size()));
    return rc == 0;
}

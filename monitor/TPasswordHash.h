#pragma once
// Salted password hashes (libsodium crypto_pwhash_str). Blanks around a password are not part of
// it: both the stored hash and the check use the trimmed text; case matters.

#include <QString>

#include <cstddef>

// Initialises libsodium once; false when it cannot be used.
bool InitPasswordHashing();
// The hash text of the trimmed password, or an empty text on failure (out of memory).
QString HashPassword(const QString& Password, unsigned long long OpsLimit, size_t MemLimit);
// True when the trimmed password matches the stored hash text.
bool VerifyPassword(const QString& Hash, const QString& Password);

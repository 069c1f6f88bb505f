#pragma once
// One enabled operator as the store holds it. The password is never kept in memory: the
// database holds a salted hash, and login checks the typed text against it.

#include <QString>

struct TUsrRec {
    int uid = 0;      // USERS.ID
    QString name;     // USER_NAME, at most 255 characters
    bool adm = false; // ADMIN
};

// Names and passwords are cut to this many characters.
constexpr int UsrRecTextLength = 255;

-- Event and operator database of the workstation TAVOMON (SQLite).
-- Run once by the setup program (tavo-dbsetup); the workstation itself creates no tables.
--
-- Time stamps are UTC written as text "YYYY-MM-DD HH:MM:SS.SSS" (milliseconds, no zone suffix:
-- the form of SQLite's own date functions), so that they compare and sort as the instants do, also
-- across a change of the local clock to or from summer time. The defaults below produce the same
-- form; the workstation shows the times in local time.
-- Boolean columns hold 0 or 1.

CREATE TABLE APPLICATION_LOG (
    ID          INTEGER PRIMARY KEY AUTOINCREMENT,
    APPLSTART   TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')),
    APPLSTOP    TEXT
);

CREATE TABLE USERS (
    ID          INTEGER PRIMARY KEY AUTOINCREMENT,
    USER_NAME   VARCHAR(255) NOT NULL,
    -- Salted password hash (libsodium crypto_pwhash_str), never the password.
    PWD         VARCHAR(255) NOT NULL,
    "ADMIN"     BOOLEAN NOT NULL DEFAULT 0,
    ENABLED     BOOLEAN NOT NULL DEFAULT 1
);

CREATE INDEX USERS_ENABLED_NAME ON USERS (ENABLED, USER_NAME);

CREATE TABLE USERS_LOG (
    ID            INTEGER PRIMARY KEY AUTOINCREMENT,
    USER_ID       INTEGER NOT NULL,
    SESSION_START TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')),
    SESSION_END   TEXT
);

CREATE TABLE EVENTS (
    ID            INTEGER PRIMARY KEY AUTOINCREMENT,
    EVENT_TIME    TEXT NOT NULL,
    DEVICE        VARCHAR(100),
    ZONEID        INTEGER,
    ZONE          VARCHAR(100),
    LOOPID        INTEGER,
    ITEMTYPE      VARCHAR(100),
    ITEMID        INTEGER,
    ITEM          VARCHAR(100),
    ITEMKEY       VARCHAR(100),
    STATETYPE     VARCHAR(20),
    STATE         VARCHAR(100),
    CONFIRM_TIME  TEXT,
    CONFIRM_USER  INTEGER
);

-- The history (a range of days); the current-run list goes by ID.
CREATE INDEX EVENTS_EVENT_TIME ON EVENTS (EVENT_TIME);

CREATE TABLE TAG_EVENTS (
    ID            INTEGER PRIMARY KEY AUTOINCREMENT,
    EVENTTAG      VARCHAR(100),
    EVENT_TIME    TEXT NOT NULL,
    DEVICE        VARCHAR(100),
    ZONEID        INTEGER,
    ZONE          VARCHAR(100),
    LOOPID        INTEGER,
    ITEMTYPE      VARCHAR(100),
    ITEMID        INTEGER,
    ITEM          VARCHAR(100),
    ITEMKEY       VARCHAR(100),
    "VALUE"       VARCHAR(20)
);

-- The values of one tag, highest first; clearing a tag compares the trimmed tag.
CREATE INDEX TAG_EVENTS_TAG_VALUE ON TAG_EVENTS (EVENTTAG, "VALUE");
CREATE INDEX TAG_EVENTS_TRIMMED_TAG ON TAG_EVENTS (TRIM(EVENTTAG));

CREATE TABLE MESSAGES (
    ID            INTEGER PRIMARY KEY AUTOINCREMENT,
    SENDER        INTEGER NOT NULL,
    "TEXT"        TEXT,
    "CRT"         TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now'))
);

CREATE TABLE MSGDELIVERY (
    ID            INTEGER PRIMARY KEY AUTOINCREMENT,
    MESSAGE       INTEGER NOT NULL,
    RECIPIENT     INTEGER NOT NULL,
    DELIVERED     TEXT
);

-- The mailbox: undelivered messages of one recipient.
CREATE INDEX MSGDELIVERY_RECIPIENT ON MSGDELIVERY (RECIPIENT, DELIVERED);

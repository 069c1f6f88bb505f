#pragma once
// The pictures of the main window's operator actions (28 x 28): 0 change operator, 1 users,
// 2 mute, 3 history, 4 language, 5 messages, 6 pollution check.

#include <QIcon>

QIcon MainActionIcon(int Index);

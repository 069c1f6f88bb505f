#pragma once
// The pictures of the server window, drawn here: the link pictures (0 unknown, 1 connected or
// running, 2 disconnected or stopped), the state pictures (6 stopped, 7 polled) and the action
// pictures (0 edit, 1 add, 2 remove, 5 add from a file, 7 start, 8 stop, 9 save).

#include <QIcon>

QIcon ServerLinkImage(int Index);
QIcon ServerStateImage(int Index);
QIcon ServerActionImage(int Index);

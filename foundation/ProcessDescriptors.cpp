#include "ProcessDescriptors.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <functional>

namespace {

// Calls Each with every descriptor of the table but the one its listing holds; false when the
// table cannot be read.
bool forEachDescriptor(const std::function<void(int)>& Each) {
    DIR* table = ::opendir("/proc/self/fd");
    if (!table)
        return false;
    const int own = ::dirfd(table);
    while (const dirent* entry = ::readdir(table))
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
            if (const int fd = std::atoi(entry->d_name); fd != own)
                Each(fd);
    ::closedir(table);
    return true;
}

} // namespace

int OpenDescriptorCount() {
    int count = 0;
    return forEachDescriptor([&](int) { ++count; }) ? count : -1;
}

int HighestOpenDescriptor() {
    int highest = -1;
    forEachDescriptor([&](int Fd) { highest = std::max(highest, Fd); });
    return highest;
}

#include "sim/pty_pair.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace k7host {

PtyPair::~PtyPair() { close(); }

bool PtyPair::open(std::string* error) {
    close();
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    // Raw from the start: a cooked slave would echo the device's replies back to it before
    // the host has set the line up.
    if (openpty(&masterFd_, &slaveFd_, name, &raw, nullptr) != 0) {
        if (error) *error = std::string("openpty: ") + std::strerror(errno);
        masterFd_ = slaveFd_ = -1;
        return false;
    }
    fcntl(masterFd_, F_SETFD, FD_CLOEXEC);
    fcntl(slaveFd_, F_SETFD, FD_CLOEXEC);
    slavePath_ = name;
    return true;
}

void PtyPair::close() {
    if (masterFd_ >= 0) ::close(masterFd_);
    if (slaveFd_ >= 0) ::close(slaveFd_);
    masterFd_ = slaveFd_ = -1;
    slavePath_.clear();
}

}  // namespace k7host

// A pseudo-terminal pair for the simulated device: the device serves on the master side,
// and the host opens the slave side by its path, exactly as it opens a serial device.
#pragma once

#include <string>

namespace k7host {

class PtyPair {
public:
    PtyPair() = default;
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Opens a raw pair. Returns false and fills `error` when the system refuses.
    bool open(std::string* error);
    void close();

    int masterFd() const { return masterFd_; }
    // The slave side stays open here so that the master never reads EIO while no host holds
    // the line (between two runs of a client, for instance).
    int slaveFd() const { return slaveFd_; }
    const std::string& slavePath() const { return slavePath_; }

private:
    int masterFd_ = -1;
    int slaveFd_ = -1;
    std::string slavePath_;
};

}  // namespace k7host

/*
 * Runs a SimDevice on the master end of a pseudo-terminal and leaves the slave path for the host
 * to open. SimThread serves it from a thread and ends it through the device's own stop();
 * SimProcess forks a child, ends it with SIGTERM and shares the counters through a mapping. Both
 * close the terminal only after the device has ended.
 */
#include "sim/sim_runner.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace k7host {

SimThread::SimThread(SimFaults faults) : device_(new SimDevice(std::move(faults))) {}

SimThread::~SimThread() { stop(); }

bool SimThread::start(std::string* error) {
    if (!pty_.open(error)) return false;
    thread_ = std::thread([this] {
        std::string failure;
        if (!device_->serve(pty_.masterFd(), &failure))
            std::fprintf(stderr, "k7host: %s\n", failure.c_str());
    });
    return true;
}

void SimThread::stop() {
    if (thread_.joinable()) {
        device_->stop();
        thread_.join();
    }
    pty_.close();
}

SimProcess::SimProcess(SimFaults faults) : faults_(std::move(faults)) {}

SimProcess::~SimProcess() {
    stop();
    if (counters_) {
        counters_->~SimCounters();
        munmap(counters_, sizeof(SimCounters));
    }
}

bool SimProcess::start(std::string* error) {
    void* shared = mmap(nullptr, sizeof(SimCounters), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        if (error) *error = std::string("mmap: ") + std::strerror(errno);
        return false;
    }
    // Built before the fork, so that parent and child count in the same object. Placement new is
    // why the destructor is called by hand before munmap.
    counters_ = new (shared) SimCounters;
    if (!pty_.open(error)) return false;
    std::fflush(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        if (error) *error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid_ == 0) {
        // The device must not outlive the host that started it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // prctl covers only a later death of the parent; if it died before that call, the child
        // already has another parent and leaves here.
        if (getppid() != parent) _exit(0);
        std::signal(SIGINT, SIG_IGN);  // a Ctrl-C is for the host, which then stops us
        int code = 0;
        {
            SimDevice device(faults_, counters_);
            std::string failure;
            if (!device.serve(pty_.masterFd(), &failure)) {
                std::fprintf(stderr, "k7host: %s\n", failure.c_str());
                code = 1;
            }
        }
        // _exit skips the exit handlers and static destructors inherited from the parent; the
        // block above has already destroyed the device.
        _exit(code);
    }
    return true;
}

void SimProcess::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    pty_.close();
}

}  // namespace k7host

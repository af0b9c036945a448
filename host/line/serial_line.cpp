#include "line/serial_line.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace k7host {

namespace {

bool speedFor(int baud, speed_t* speed) {
    struct Entry { int baud; speed_t speed; };
    static const Entry table[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
        {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
        {230400, B230400}, {460800, B460800}, {500000, B500000}, {921600, B921600},
        {1000000, B1000000},
    };
    for (const Entry& e : table)
        if (e.baud == baud) {
            *speed = e.speed;
            return true;
        }
    return false;
}

// Unix98 pseudo-terminal slaves (/dev/pts/N) use majors 136 to 143.
bool isPseudoTerminal(int fd) {
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

// A pseudo-terminal carries no parity bit: Linux drops PARENB, and glibc's tcsetattr may then
// report EINVAL (it did on every open of a line after the first). Only the parity may be left
// out; everything else must have been taken.
bool onlyParityRefused(int fd, const termios& wanted) {
    termios got{};
    if (!isPseudoTerminal(fd) || tcgetattr(fd, &got) != 0) return false;
    const tcflag_t parity = PARENB | PARODD;
    return (got.c_cflag & ~parity) == (wanted.c_cflag & ~parity) &&
           got.c_iflag == wanted.c_iflag && got.c_lflag == wanted.c_lflag &&
           cfgetospeed(&got) == cfgetospeed(&wanted);
}

timespec toTimespec(std::int64_t ns) {
    if (ns < 0) ns = 0;
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int characterUs(const LineSettings& s) {
    const int bits = 1 + s.dataBits + (s.parity == 'N' ? 0 : 1) + s.stopBits;
    return s.baud > 0 ? (bits * 1000000 + s.baud - 1) / s.baud : 0;
}

int defaultGapUs(const LineSettings& s) {
    // Modbus RTU: 3.5 characters, fixed at 1.75 ms above 19200 baud.
    return s.baud > 19200 ? 1750 : (characterUs(s) * 7 + 1) / 2;
}

int defaultCharTimeoutUs(const LineSettings& s) {
    // 1.5 characters is the letter of Modbus RTU; adapters, gateways and the scheduler
    // deliver bytes in bursts, so a few milliseconds of silence end a reply here.
    const int t15 = (characterUs(s) * 3 + 1) / 2;
    return t15 > 5000 ? t15 : 5000;
}

SerialLine::~SerialLine() { close(); }

bool SerialLine::open(const LineSettings& s, std::string* error) {
    close();
    auto fail = [&](const std::string& what) {
        if (error) *error = s.device + ": " + what;
        close();
        return false;
    };
    speed_t speed{};
    if (!speedFor(s.baud, &speed)) return fail("unsupported baud rate " + std::to_string(s.baud));
    if (s.dataBits < 5 || s.dataBits > 8) return fail("data bits must be 5 to 8");
    if (s.parity != 'N' && s.parity != 'E' && s.parity != 'O') return fail("parity must be none, even or odd");
    if (s.stopBits != 1 && s.stopBits != 2) return fail("stop bits must be 1 or 2");
    fd_ = ::open(s.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return fail(std::strerror(errno));
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return fail(std::string("not a serial device: ") + std::strerror(errno));
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= sizes[s.dataBits - 5] | CLOCAL | CREAD;
    if (s.parity != 'N') tio.c_cflag |= PARENB;
    if (s.parity == 'O') tio.c_cflag |= PARODD;
    if (s.stopBits == 2) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    // VMIN 0 with VTIME: a blocking read returns as soon as any byte has come, or empty after
    // VTIME tenths of a second. So the first read of a reply is one call, with no poll before
    // it; a time-out that is not whole tenths is finished with poll.
    const int tenths = s.replyTimeoutUs > 0 ? s.replyTimeoutUs / 100000 : 0;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = static_cast<cc_t>(tenths > 255 ? 255 : tenths);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0 && !(errno == EINVAL && onlyParityRefused(fd_, tio)))
        return fail(std::string("tcsetattr: ") + std::strerror(errno));
    // Opened without blocking so that a modem line without carrier cannot hold the open;
    // from now on reads block, bounded by VTIME.
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(std::string("fcntl: ") + std::strerror(errno));
    tcflush(fd_, TCIOFLUSH);
    settings_ = s;
    readWaitNs_ = static_cast<std::int64_t>(tio.c_cc[VTIME]) * 100000000;
    charUs_ = characterUs(s);
    gapUs_ = s.gapUs >= 0 ? s.gapUs : defaultGapUs(s);
    charTimeoutUs_ = s.charTimeoutUs >= 0 ? s.charTimeoutUs : defaultCharTimeoutUs(s);
    lastActivityNs_ = 0;
    return true;
}

void SerialLine::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void SerialLine::waitGap() {
    if (gapUs_ <= 0 || lastActivityNs_ == 0) return;
    const timespec until = toTimespec(lastActivityNs_ + static_cast<std::int64_t>(gapUs_) * 1000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

int SerialLine::readFor(std::uint8_t* buffer, int want, std::int64_t firstByteDeadlineNs,
                        bool endOnException, std::int64_t nowNs) {
    int got = 0;
    bool blockingRead = readWaitNs_ > 0;  // at most once: VTIME is no inter-character time-out
    pollfd p{fd_, POLLIN, 0};
    while (got < want) {
        if (nowNs < 0) nowNs = monotonicNs();
        const std::int64_t waitNs = got == 0 ? firstByteDeadlineNs - nowNs
                                             : static_cast<std::int64_t>(charTimeoutUs_) * 1000;
        nowNs = -1;
        if (waitNs <= 0) break;
        if (got == 0 && blockingRead && waitNs >= readWaitNs_) {
            blockingRead = false;
            const ssize_t n = ::read(fd_, buffer, static_cast<size_t>(want));
            if (n > 0) {
                got = static_cast<int>(n);
                if (endOnException && got >= 5 && (buffer[1] & 0x80)) break;
            }
            continue;  // nothing within VTIME: poll waits out the rest of the time-out
        }
        const timespec ts = toTimespec(waitNs);
        const int ready = ppoll(&p, 1, &ts, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) break;
        // Something is waiting: with VMIN 0 this read returns at once.
        const ssize_t n = ::read(fd_, buffer + got, static_cast<size_t>(want - got));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        if (n == 0) break;
        got += static_cast<int>(n);
        // An exception reply is complete at five bytes: no need to wait for silence.
        if (endOnException && got == 5 && (buffer[1] & 0x80)) break;
    }
    return got;
}

LineResult SerialLine::exchange(const std::uint8_t* frame, int frameLength, int replyLength,
                                std::uint8_t* reply, int capacity) {
    LineResult result;
    if (fd_ < 0 || frameLength < 0) return result;
    waitGap();
    // Whatever waits now is stale: a late or duplicated answer must not pass for this one.
    tcflush(fd_, TCIFLUSH);
    result.sentNs = monotonicNs();
    int sent = 0;
    while (sent < frameLength) {
        const ssize_t n = ::write(fd_, frame + sent, static_cast<size_t>(frameLength - sent));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, 10);
                continue;
            }
            break;
        }
        sent += static_cast<int>(n);
    }
    // No tcdrain: the reply time-out simply starts once the frame has had time to leave.
    const std::int64_t txNs = static_cast<std::int64_t>(charUs_) * frameLength * 1000;
    const std::int64_t deadline =
        result.sentNs + txNs + static_cast<std::int64_t>(settings_.replyTimeoutUs) * 1000;
    if (settings_.echo && frameLength > 0) {
        // The echo is our own frame; it goes to the reply buffer and is overwritten below.
        std::uint8_t* scratch = reply;
        int room = capacity;
        if (room >= frameLength &&
            readFor(scratch, frameLength, deadline, false, -1) < frameLength) {
            result.echoMissing = true;
        }
    }
    int want = replyLength < 0 ? capacity : (replyLength > capacity ? capacity : replyLength);
    // Without an echo the clock was just read, before the write: no need to read it again.
    const std::int64_t now = settings_.echo ? -1 : result.sentNs;
    result.received = want > 0 ? readFor(reply, want, deadline, replyLength > 5, now) : 0;
    result.doneNs = monotonicNs();
    lastActivityNs_ = result.doneNs;
    return result;
}

}  // namespace k7host

#include "line/serial_line.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return fail(std::string("tcsetattr: ") + std::strerror(errno));
    tcflush(fd_, TCIOFLUSH);
    settings_ = s;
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
                        bool endOnException) {
    int got = 0;
    pollfd p{fd_, POLLIN, 0};
    while (got < want) {
        const std::int64_t waitNs = got == 0 ? firstByteDeadlineNs - monotonicNs()
                                             : static_cast<std::int64_t>(charTimeoutUs_) * 1000;
        if (waitNs <= 0) break;
        const timespec ts = toTimespec(waitNs);
        const int ready = ppoll(&p, 1, &ts, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) break;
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
            readFor(scratch, frameLength, deadline, false) < frameLength) {
            result.echoMissing = true;
        }
    }
    int want = replyLength < 0 ? capacity : (replyLength > capacity ? capacity : replyLength);
    result.received = want > 0 ? readFor(reply, want, deadline, replyLength > 5) : 0;
    result.doneNs = monotonicNs();
    lastActivityNs_ = result.doneNs;
    return result;
}

}  // namespace k7host

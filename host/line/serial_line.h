// The serial line as a plain POSIX termios device. One exchange costs one flush, one write and
// usually one blocking read: the reply is read whole, by its expected length. Qt's
// QSerialPort would add an event loop round trip and a buffer copy per exchange, which on a
// pseudo-terminal or a fast line costs more than the exchange itself.
#pragma once

#include <cstdint>
#include <string>

namespace k7host {

struct LineSettings {
    std::string device;
    int baud = 19200;
    int dataBits = 8;
    char parity = 'E';  // 'N', 'E' or 'O'
    int stopBits = 1;
    int replyTimeoutUs = 1000000;  // from the end of the request to the first reply byte
    int charTimeoutUs = -1;        // silence that ends a reply; -1: the line's default
    int gapUs = -1;                // silent interval before each request; -1: 3.5 characters
    bool echo = false;             // the adapter echoes what we send
};

// How one exchange went on the line.
struct LineResult {
    int received = 0;          // reply bytes handed on
    std::int64_t sentNs = 0;   // monotonic time the request was written
    std::int64_t doneNs = 0;   // monotonic time the reply ended or the wait gave up
    bool echoMissing = false;  // --echo set and the echo did not come back whole
};

std::int64_t monotonicNs();

// Character time in microseconds for the settings (start, data, parity and stop bits).
int characterUs(const LineSettings& settings);
int defaultGapUs(const LineSettings& settings);
int defaultCharTimeoutUs(const LineSettings& settings);

class SerialLine {
public:
    SerialLine() = default;
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    bool open(const LineSettings& settings, std::string* error);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const LineSettings& settings() const { return settings_; }

    // Discards stale input, sends `frameLength` bytes, drops the echo when configured and
    // collects up to `replyLength` bytes into `reply` (replyLength -1: whatever comes until
    // the line falls silent; 0: nothing is awaited). Never allocates.
    LineResult exchange(const std::uint8_t* frame, int frameLength, int replyLength,
                        std::uint8_t* reply, int capacity);

private:
    // `nowNs`: the clock if just read, else -1.
    int readFor(std::uint8_t* buffer, int want, std::int64_t firstByteDeadlineNs,
                bool endOnException, std::int64_t nowNs);
    void waitGap();

    int fd_ = -1;
    LineSettings settings_;
    int gapUs_ = 0;
    int charTimeoutUs_ = 0;
    int charUs_ = 0;
    std::int64_t readWaitNs_ = 0;  // VTIME of the line: how long one blocking read may wait
    std::int64_t lastActivityNs_ = 0;
};

}  // namespace k7host

/* The floor under any master on a pseudo-terminal: a bare round trip, no Modbus. The parent
 * writes 8 bytes on the terminal side (where a master opens its device) and reads a reply-sized
 * answer; a forked child on the other side reads the 8 bytes and writes the answer in one call.
 * Prints one JSON object with the parent's figures only.
 *   pty_floor EXCHANGES REPLY_BYTES */
#define _GNU_SOURCE
#include <errno.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static double nowS(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static double usOf(struct timeval tv) { return (double)tv.tv_sec * 1e6 + (double)tv.tv_usec; }

/* Reads exactly `want` bytes; 0 on end of file or error. */
static int readAll(int fd, unsigned char* buf, int want) {
    int got = 0;
    while (got < want) {
        ssize_t n = read(fd, buf + got, (size_t)(want - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        got += (int)n;
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: pty_floor EXCHANGES REPLY_BYTES\n");
        return 2;
    }
    const long exchanges = strtol(argv[1], NULL, 10);
    const int replyBytes = atoi(argv[2]);
    if (exchanges < 1 || replyBytes < 1 || replyBytes > 256) {
        fprintf(stderr, "pty_floor: EXCHANGES >= 1, REPLY_BYTES 1..256\n");
        return 2;
    }
    struct termios raw;
    memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    int device = -1, line = -1;
    if (openpty(&device, &line, NULL, &raw, NULL) != 0) {
        perror("pty_floor: openpty");
        return 1;
    }
    const pid_t child = fork();
    if (child < 0) {
        perror("pty_floor: fork");
        return 1;
    }
    if (child == 0) {
        close(line);
        unsigned char request[8], reply[256];
        memset(reply, 0x5A, sizeof reply);
        while (readAll(device, request, 8))
            if (write(device, reply, (size_t)replyBytes) != replyBytes) break;
        _exit(0);
    }
    close(device);
    unsigned char request[8] = {1, 3, 0, 0, 0, 10, 0xC5, 0xCD}, reply[256];
    struct rusage r0, r1;
    getrusage(RUSAGE_SELF, &r0);
    const double t0 = nowS();
    long done = 0;
    for (; done < exchanges; ++done) {
        if (write(line, request, sizeof request) != (ssize_t)sizeof request) break;
        if (!readAll(line, reply, replyBytes)) break;
    }
    const double t1 = nowS();
    getrusage(RUSAGE_SELF, &r1);
    close(line);
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    if (done != exchanges) {
        fprintf(stderr, "pty_floor: stopped after %ld exchanges\n", done);
        return 1;
    }
    printf("{\"exchanges\":%ld,\"seconds\":%.6f,\"exchanges_per_second\":%.1f,"
           "\"cpu_user_per_exchange_us\":%.3f,\"cpu_system_per_exchange_us\":%.3f}\n",
           done, t1 - t0, (double)done / (t1 - t0),
           (usOf(r1.ru_utime) - usOf(r0.ru_utime)) / (double)done,
           (usOf(r1.ru_stime) - usOf(r0.ru_stime)) / (double)done);
    return 0;
}

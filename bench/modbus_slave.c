/* The slave of the side-by-side run: libmodbus answers every request, on the device side of a
 * fresh pseudo-terminal pair. It frames requests itself with one blocking read each (a slave
 * that polls or reads in rounds would weigh on every master alike and blur the comparison),
 * then modbus_reply builds and writes the answer. Holding register i holds 0x0100 + i.
 *   modbus_slave LINK    (LINK: a symbolic link to the terminal side, made here)
 * Prints "line PATH" once ready; runs until a signal ends it. */
#define _GNU_SOURCE
#include <modbus/modbus.h>

#include <errno.h>
#include <pty.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

/* Length of the request from its function and byte count; -1 while too few bytes tell. */
static int requestLength(const unsigned char* req, int got) {
    if (got < 2) return -1;
    switch (req[1]) {
    case 1: case 2: case 3: case 4: case 5: case 6: return 8;
    case 15: case 16: return got < 7 ? -1 : 9 + req[6];
    default: return 4;
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: modbus_slave LINK\n");
        return 2;
    }
    struct termios raw;
    memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    int device = -1, line = -1;
    char name[256];
    if (openpty(&device, &line, name, &raw, NULL) != 0) {
        perror("modbus_slave: openpty");
        return 1;
    }
    unlink(argv[1]);
    if (symlink(name, argv[1]) != 0) {
        perror("modbus_slave: symlink");
        return 1;
    }
    modbus_t* ctx = modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
    modbus_mapping_t* map = modbus_mapping_new(0, 0, 1000, 0);
    if (!ctx || !map || modbus_set_slave(ctx, 1) != 0 || modbus_set_socket(ctx, device) != 0) {
        fprintf(stderr, "modbus_slave: cannot set up libmodbus\n");
        return 1;
    }
    for (int i = 0; i < 1000; ++i) map->tab_registers[i] = (uint16_t)(0x0100 + i);
    printf("line %s\n", name);
    fflush(stdout);

    unsigned char req[2 * MODBUS_RTU_MAX_ADU_LENGTH];
    int got = 0;
    for (;;) {
        const ssize_t n = read(device, req + got, sizeof req - (size_t)got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (int)n;
        for (;;) {
            const int need = requestLength(req, got);
            if (need < 0 || got < need) break;
            if (need > MODBUS_RTU_MAX_ADU_LENGTH) {
                got = 0;
                break;
            }
            modbus_reply(ctx, req, need, map);
            got -= need;
            memmove(req, req + need, (size_t)got);
        }
    }
    return 0;
}

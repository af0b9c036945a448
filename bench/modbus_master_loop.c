/* A plain libmodbus RTU master loop, as an integrator would write it: read COUNT holding
 * registers from station 1 at address 0, EXCHANGES times, as fast as the slave answers.
 * Prints one JSON object with this process's figures over the loop only.
 *   modbus_master_loop DEVICE BAUD PARITY(N|E|O) COUNT EXCHANGES */
#include <modbus/modbus.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

static double nowS(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static double usOf(struct timeval tv) { return (double)tv.tv_sec * 1e6 + (double)tv.tv_usec; }

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: modbus_master_loop DEVICE BAUD PARITY(N|E|O) COUNT EXCHANGES\n");
        return 2;
    }
    const int baud = atoi(argv[2]);
    const char parity = argv[3][0];
    const int count = atoi(argv[4]);
    const long exchanges = strtol(argv[5], NULL, 10);
    if ((parity != 'N' && parity != 'E' && parity != 'O') || count < 1 ||
        count > MODBUS_MAX_READ_REGISTERS || exchanges < 1) {
        fprintf(stderr, "modbus_master_loop: PARITY N, E or O, COUNT 1..125, EXCHANGES >= 1\n");
        return 2;
    }
    modbus_t* ctx = modbus_new_rtu(argv[1], baud, parity, 8, 1);
    if (!ctx || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        fprintf(stderr, "modbus_master_loop: %s: %s\n", argv[1], modbus_strerror(errno));
        return 1;
    }
    modbus_set_response_timeout(ctx, 1, 0);
    uint16_t regs[MODBUS_MAX_READ_REGISTERS];
    long failed = 0;
    struct rusage r0, r1;
    getrusage(RUSAGE_SELF, &r0);
    const double t0 = nowS();
    for (long i = 0; i < exchanges; ++i)
        if (modbus_read_registers(ctx, 0, count, regs) != count) ++failed;
    const double t1 = nowS();
    getrusage(RUSAGE_SELF, &r1);
    modbus_close(ctx);
    modbus_free(ctx);
    printf("{\"exchanges\":%ld,\"failed\":%ld,\"seconds\":%.6f,\"exchanges_per_second\":%.1f,"
           "\"cpu_user_per_exchange_us\":%.3f,\"cpu_system_per_exchange_us\":%.3f}\n",
           exchanges, failed, t1 - t0, (double)exchanges / (t1 - t0),
           (usOf(r1.ru_utime) - usOf(r0.ru_utime)) / (double)exchanges,
           (usOf(r1.ru_stime) - usOf(r0.ru_stime)) / (double)exchanges);
    return failed ? 1 : 0;
}

/* An independent Modbus RTU slave on libmodbus, serving the gauge's registers on a pty. */
#define _DEFAULT_SOURCE /* cfmakeraw */
#define _XOPEN_SOURCE 700
#include <modbus.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

/* Up to the address register, so that the gauge's writes at 0x0A05, 0x0A06 and 0x0B00 land. */
enum { kRegisterCount = 0x0B01, kRegCoefficient = 5, kRegClear = 6 };
enum { kWriteCoefficient = 0x0A05, kWriteClear = 0x0A06 };

static char g_link[PATH_MAX];

static void onStop(int sig) {
    (void)sig;
    if (g_link[0])
        unlink(g_link);
    _exit(0);
}

static int usage(const char* why) {
    fprintf(stderr,
            "modbus-slave: %s\n"
            "usage: modbus-slave [--link PATH] [--address N] [--reg R=V]... [--verbose]\n"
            "registers 0 to 6 start as the gauge's: 0 0 120 65535 65535 500 0, the rest\n"
            "65535 up to 0x%X; function 6 at 0x0A05 also sets register 5, at 0x0A06 clears 0\n",
            why, kRegisterCount - 1);
    return 2;
}

static int parseNumber(const char* text, long min, long max, long* out) {
    char* end = NULL;
    errno = 0;
    long v = strtol(text, &end, 0);
    if (errno || end == text || *end || v < min || v > max)
        return 0;
    *out = v;
    return 1;
}

/* The gauge reads its parameters at 5 and 6 but takes their writes at 0x0A05 and 0x0A06. */
static void mirrorParameterWrite(modbus_t* ctx, const uint8_t* query, modbus_mapping_t* map) {
    const int h = modbus_get_header_length(ctx);
    if (query[h] != 0x06)
        return;
    const int reg = query[h + 1] << 8 | query[h + 2];
    if (reg == kWriteCoefficient)
        map->tab_registers[kRegCoefficient] = map->tab_registers[kWriteCoefficient];
    else if (reg == kWriteClear)
        map->tab_registers[0] = 0;
    map->tab_registers[kRegClear] = 0;
}

int main(int argc, char** argv) {
    static const uint16_t gaugeDefaults[7] = {0, 0, 120, 0xFFFF, 0xFFFF, 500, 0};
    static uint16_t regs[kRegisterCount];
    long address = 1;
    int verbose = 0;
    const char* link = NULL;

    for (int r = 0; r < kRegisterCount; ++r)
        regs[r] = r < 7 ? gaugeDefaults[r] : 0xFFFF;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--link") && i + 1 < argc) {
            link = argv[++i];
        } else if (!strcmp(argv[i], "--address") && i + 1 < argc) {
            if (!parseNumber(argv[++i], 1, 247, &address))
                return usage("bad address");
        } else if (!strcmp(argv[i], "--reg") && i + 1 < argc) {
            char arg[64];
            snprintf(arg, sizeof arg, "%s", argv[++i]);
            char* eq = strchr(arg, '=');
            long reg = 0, value = 0;
            if (!eq)
                return usage("--reg wants R=V");
            *eq = '\0';
            if (!parseNumber(arg, 0, kRegisterCount - 1, &reg) ||
                !parseNumber(eq + 1, 0, 65535, &value))
                return usage("bad --reg");
            regs[reg] = (uint16_t)value;
        } else if (!strcmp(argv[i], "--verbose")) {
            verbose = 1;
        } else {
            return usage("unknown option");
        }
    }

    regs[kRegisterCount - 1] = (uint16_t)address; /* 0x0B00, as the gauge would hold it */

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) || unlockpt(master)) {
        perror("modbus-slave: pty");
        return 1;
    }
    const char* slavePath = ptsname(master);
    struct termios tio;
    /* Settings on the master are the slave side's: no echo, no line discipline. */
    if (!slavePath || tcgetattr(master, &tio)) {
        perror("modbus-slave: pty");
        return 1;
    }
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);

    if (link) {
        struct stat st;
        if (lstat(link, &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                fprintf(stderr, "modbus-slave: %s exists and is not a symbolic link\n", link);
                return 1;
            }
            unlink(link);
        }
        if (symlink(slavePath, link)) {
            perror("modbus-slave: link");
            return 1;
        }
        snprintf(g_link, sizeof g_link, "%s", link);
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onStop;
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
    signal(SIGPIPE, SIG_IGN);

    /* The device name is never opened: the context works on the master fd that we own. */
    modbus_t* ctx = modbus_new_rtu("/dev/null", 19200, 'N', 8, 1);
    modbus_mapping_t* map = modbus_mapping_new(0, 0, kRegisterCount, 0);
    if (!ctx || !map) {
        fprintf(stderr, "modbus-slave: %s\n", modbus_strerror(errno));
        return 1;
    }
    memcpy(map->tab_registers, regs, sizeof regs);
    modbus_set_socket(ctx, master);
    modbus_set_slave(ctx, (int)address);
    modbus_set_debug(ctx, verbose);

    printf("%s\n", slavePath);
    fflush(stdout);

    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    int idle = 10;
    for (;;) {
        int rc = modbus_receive(ctx, query);
        if (rc > 0) {
            modbus_reply(ctx, query, rc, map);
            mirrorParameterWrite(ctx, query, map);
            idle = 10;
        } else if (rc < 0 && errno == EIO) {
            /* Nobody holds the slave side open; select() would return at once, so wait. */
            poll(NULL, 0, idle);
            idle = idle < 160 ? idle * 2 : 160;
        }
    }
}

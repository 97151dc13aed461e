// Test helper: save_comm_set FILE PORT RATE saves comm.set as "保存设置" does, in a process
// of its own, so that the fault shim can be loaded into it. Exit 0 saved, 1 not saved.
#include "serial/comm_settings_save.h"

#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 4)
        return 2;
    const CommSettings settings{static_cast<std::int16_t>(std::atoi(argv[2])),
                                static_cast<std::int16_t>(std::atoi(argv[3]))};
    return writeCommSettings(argv[1], settings) ? 0 : 1;
}

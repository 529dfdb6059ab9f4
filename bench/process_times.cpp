// Runs a command several times and prints the fastest wall time and the
// smallest CPU time (user + system, from the kernel's accounting of the
// child) in milliseconds: "wall_ms cpu_ms exit_code". On a machine that
// other work keeps busy, the CPU time is the steadier figure; both are
// whole-process times. The command's output is discarded.
//
// Usage: bench_process_times REPEAT COMMAND [ARG...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s REPEAT COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    int repeat = std::max(1, atoi(argv[1]));
    double bestWall = 1e300, bestCpu = 1e300;
    int code = 0;
    for (int i = 0; i < repeat; i++) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[2], &actions, nullptr, argv + 2, environ) != 0) {
            fprintf(stderr, "cannot run %s\n", argv[2]);
            return 2;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid) {
            return 2;
        }
        double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        double cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        bestWall = std::min(bestWall, wall);
        bestCpu = std::min(bestCpu, cpu);
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    printf("%.1f %.1f %d\n", bestWall, bestCpu, code);
    return 0;
}

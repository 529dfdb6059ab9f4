/*
 * Makes the program the default application for application/pdf by running xdg-mime with its
 * desktop file, once the policy and portable checks pass; RunProgramAndWait, the default runner,
 * spawns without a shell and blocks until the child ends.
 */
#include "app/DefaultReader.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

#include "app/Policy.h"
#include "app/Translations.h"

extern char** environ;

int RunProgramAndWait(const std::vector<std::string>& args) {
    if (args.empty()) return -1;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0]; a spawn failure gives -1.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // Retries the wait when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal also gives -1, which no exit status (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RegisterResult RegisterAsDefaultPdfReader(bool portable, const ProgramRunner& run) {
    // Checked first, so a restricted portable copy reports NoPermission.
    if (!policy::HasPermission(policy::kRegistryAccess)) return RegisterResult::NoPermission;
    // The desktop file names the installed program; a portable copy has none
    // and would leave the user's PDF files with a default that cannot start.
    if (portable) return RegisterResult::Portable;
    int code = run({"xdg-mime", "default", kDesktopFileName, "application/pdf"});
    return code == 0 ? RegisterResult::Registered : RegisterResult::Failed;
}

std::string RegisterResultMessage(RegisterResult result) {
    switch (result) {
        case RegisterResult::Registered:
            return {};
        case RegisterResult::NoPermission:
            return "Changing the default PDF reader is not allowed by the administrator's restrictions";
        case RegisterResult::Portable:
            return Translate("Default PDF reader can't be changed in portable mode");
        case RegisterResult::Failed:
            return "xdg-mime could not make FolvanePDF the default PDF reader";
    }
    return {};
}

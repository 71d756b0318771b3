#include "Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

Process::Process(const std::vector<std::string>& argv, const std::string& workingDir,
                 const std::string& outputFile)
{
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    m_pid = fork();
    if (m_pid != 0)
        return;
    // The child: only async-signal-safe calls until exec.
    int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || chdir(workingDir.c_str()) != 0)
        _exit(126);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execv(args[0], args.data());
    _exit(127);
}

Process::~Process()
{
    stop();
}

std::optional<int> Process::waitFor(double seconds)
{
    if (m_status || m_pid <= 0)
        return m_status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int Process::stop()
{
    if (m_pid <= 0)
        return -1;
    if (!m_status) {
        kill(m_pid, SIGTERM);
        if (!waitFor(5)) {
            kill(m_pid, SIGKILL);
            waitFor(5);
        }
    }
    return m_status.value_or(-1);
}

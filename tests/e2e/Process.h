#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// A child process of a test: started with its output in a file, waited for
// with a bound, and stopped (SIGTERM, then SIGKILL) when it is not done.
class Process
{
public:
    // Runs `argv` in `workingDir`, stdout and stderr both into `outputFile`.
    Process(const std::vector<std::string>& argv, const std::string& workingDir,
            const std::string& outputFile);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return m_pid > 0; }
    // The exit status (128 + signal when killed by one), or nothing after `seconds`.
    std::optional<int> waitFor(double seconds);
    // Ends it if it still runs; returns its status.
    int stop();

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

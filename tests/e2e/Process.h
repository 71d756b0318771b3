#pragma once

#include <sys/types.h>

#include <filesystem>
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
    pid_t pid() const { return m_pid; }
    // The exit status (128 + signal when killed by one), or nothing after `seconds` (times timeScale()).
    std::optional<int> waitFor(double seconds);
    // Ends it if it still runs; returns its status.
    int stop();
    // Sends `signal` to it while it runs (a crash or power loss: SIGKILL).
    void signal(int signal);

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Shared by the end-to-end programs.
// How many times slower than a desktop this machine runs the programs: ANVIL_TIME_SCALE (1 to 100, as a build
// that runs them in an emulator sets it), else 1. Every wall-clock bound of the tests is stretched by it.
double timeScale();
std::string readFile(const std::filesystem::path& path);
// A port nobody listens on right now (the kernel's choice).
int freePort();
// Whether something accepts connections on 127.0.0.1:port.
bool accepts(int port);
// The body of GET `path` on 127.0.0.1:port (HTTP/1.1, closed after the reply), or "" when none came.
std::string httpGet(int port, const std::string& path);

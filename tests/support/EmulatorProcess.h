// Runs the emulated controller `cvemu` for a GoogleTest case:
//
//     EmulatorProcess emu("127.0.0.30", R"({"password": "secret"})");
//     ASSERT_TRUE(emu.ready()) << emu.log();
//
// The constructor writes the scenario JSON (format: docs/emulator.md) to a
// temporary file, starts <build>/sim/cvemu on the address and waits for its
// ready line; the destructor stops it with SIGTERM and removes the files.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class EmulatorProcess {
public:
    EmulatorProcess(const std::string& address, const std::string& scenarioJson,
                    const std::string& recordDir = std::string())
        : address_(address)
    {
        char pattern[] = "/tmp/cvemu-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        workDir_ = pattern;
        const std::string scenarioPath = workDir_ + "/scenario.json";
        std::ofstream(scenarioPath) << scenarioJson;
        start(scenarioPath, recordDir);
    }

    ~EmulatorProcess()
    {
        stop();
        if (input_ >= 0)
            close(input_);
        if (!workDir_.empty()) {
            unlink((workDir_ + "/scenario.json").c_str());
            unlink((workDir_ + "/stderr.log").c_str());
            rmdir(workDir_.c_str());
        }
    }

    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    const std::string& address() const { return address_; }
    // The test certificates of the build tree: the CA, and the server certificate and key that
    // cvemu is given (it names none by itself).
    static std::string caFile() { return std::string(CV_BINARY_DIR) + "/certs/ca.pem"; }
    static std::string certificateFile() { return std::string(CV_BINARY_DIR) + "/certs/server.pem"; }
    static std::string keyFile() { return std::string(CV_BINARY_DIR) + "/certs/server-key.pem"; }
    static std::string binary() { return std::string(CV_BINARY_DIR) + "/sim/cvemu"; }

    // Everything cvemu wrote on standard error so far.
    std::string log() const
    {
        std::ifstream in(workDir_ + "/stderr.log");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // SIGTERM, then SIGKILL when it has not ended within ten seconds.
    // Returns the exit status, or -1 when it did not exit normally.
    int stop()
    {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
        return awaitExit();
    }

    // Ends cvemu's standard input, as a test runner that is gone does, then
    // waits as stop() does.
    int closeInput()
    {
        if (input_ >= 0)
            close(input_);
        input_ = -1;
        return awaitExit();
    }

private:
    int awaitExit()
    {
        if (pid_ <= 0)
            return exitStatus_;
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                finish(status);
                return exitStatus_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        finish(status);
        return exitStatus_;
    }

    void start(const std::string& scenarioPath, const std::string& recordDir)
    {
        // Close-on-exec, so that no other child holds them: the end of `in`
        // tells cvemu that this process is gone, even after a crash.
        int out[2];
        int in[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        if (pipe2(in, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return;
        }
        input_ = in[1];
        std::vector<std::string> args = {binary(), "--address", address_, "--scenario", scenarioPath, "--watch-stdin"};
        args.insert(args.end(), {"--cert", certificateFile(), "--key", keyFile()});
        if (!recordDir.empty()) {
            args.push_back("--record");
            args.push_back(recordDir);
        }
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);

        const std::string logPath = workDir_ + "/stderr.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(in[0]);
        if (spawned != 0)
            pid_ = -1;
        else
            ready_ = waitReady(out[0]);
        close(out[0]);
    }

    bool waitReady(int fd)
    {
        const std::string expected = "cvemu ready " + address_;
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return false; // cvemu ended before it was ready
            seen.append(buffer, static_cast<size_t>(n));
            if (seen.find(expected) != std::string::npos)
                return true;
        }
        return false;
    }

    void finish(int status)
    {
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }

    std::string address_;
    std::string workDir_;
    pid_t pid_ = -1;
    int input_ = -1; // write end of cvemu's standard input, never written, closed to stop it
    bool ready_ = false;
    int exitStatus_ = -1;
};

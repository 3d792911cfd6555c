#pragma once

// Python 3 as an independent oracle: a script run over lines of input, its
// lines of output returned. The interpreter is the first of the system's own
// (where Debian installs python3-pycryptodome) and the one on PATH that can
// import what the script needs.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

inline std::string PythonWith(const std::string& module) {
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
        const std::string probe = std::string(candidate) + " -c 'import " + module + "' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return candidate;
    }
    throw std::runtime_error("no python3 that imports " + module + " (install python3-pycryptodome)");
}

inline std::vector<std::string> RunPython(const std::string& script, const std::vector<std::string>& input,
                                          const std::string& module = "sys") {
    static std::atomic<int> counter{0};
    const auto base = std::filesystem::temp_directory_path() /
                      ("sekvora-py-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    const auto scriptPath = base.string() + ".py";
    const auto inputPath = base.string() + ".in";
    std::ofstream(scriptPath) << script;
    {
        std::ofstream lines(inputPath);
        for (const auto& line : input) lines << line << '\n';
    }
    const std::string command = PythonWith(module) + " '" + scriptPath + "' < '" + inputPath + "'";
    std::vector<std::string> output;
    FILE* pipe = ::popen(command.c_str(), "r");
    int status = -1;
    if (pipe != nullptr) {
        std::string line;
        for (int c; (c = std::fgetc(pipe)) != EOF;) {
            if (c == '\n') {
                output.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(c);
            }
        }
        status = ::pclose(pipe);
    }
    std::filesystem::remove(scriptPath);
    std::filesystem::remove(inputPath);
    if (status != 0) throw std::runtime_error("python3 oracle failed: " + command);
    return output;
}

}  // namespace testsupport

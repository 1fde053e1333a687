/*
 * Provides the update tests' helpers: a Python HTTP server child process, a socket that accepts
 * but never answers, an openssl-made certificate, a free port with no listener, small file helpers
 * and a child runner that captures stdout. LocalHttpServer and Run both use posix_spawn with a
 * pipe whose write end is duplicated onto the child's stdout. The parent then closes its own copy
 * of that write end, so its reads end once the child exits or closes stdout. The server reports
 * its port as the first line it prints, and it logs each request path to a temporary file that
 * Requests rereads.
 */
#include "test_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace mosswick::testing {
namespace {

// Appends until read returns 0 (end of file) or -1. End of file comes only after every copy of the
// pipe's write end is closed, so callers must close theirs before calling this.
std::string ReadAllFrom(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(n));
    return out;
}

// Reads one line from `fd`, byte by byte so nothing after it is consumed.
std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

}  // namespace

// Every failure returns early and leaves m_port at 0, so Running() reports false.
LocalHttpServer::LocalHttpServer(const std::string& directory, const ServerOptions& options)
    : m_tls(!options.tlsCertificate.empty()) {
    // mkstemp rewrites the XXXXXX part of the name in place; only the name is kept and passed as
    // --log, and the destructor unlinks it.
    std::string log = std::filesystem::temp_directory_path().string() + "/mosswick-requests-XXXXXX";
    const int logFd = ::mkstemp(log.data());
    if (logFd < 0) return;
    ::close(logFd);
    m_log = log;
    int out[2];
    // Both ends are close-on-exec so the child inherits neither; it gets the write end only
    // through the dup2 onto its stdout.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    // argv below points into these strings, so args must stay alive until posix_spawn has run.
    std::vector<std::string> args = {
        MOSSWICK_TEST_PYTHON, MOSSWICK_TEST_SERVE_PY, "--directory", directory, "--log", m_log};
    for (const auto& name : options.truncated) {
        args.push_back("--truncate");
        args.push_back(name);
    }
    for (const auto& [name, url] : options.redirects) {
        args.push_back("--redirect");
        args.push_back(name);
        args.push_back(url);
    }
    if (m_tls) {
        args.push_back("--tls");
        args.push_back(options.tlsCertificate);
        args.push_back(options.tlsKey);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc =
        posix_spawn(&m_pid, MOSSWICK_TEST_PYTHON, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        m_pid = -1;
        ::close(out[0]);
        return;
    }
    // Blocks until the server prints its first line. Empty or non-numeric output gives atoi 0,
    // which marks the server as not running.
    m_port = std::atoi(ReadLine(out[0]).c_str());
    ::close(out[0]);
}

LocalHttpServer::~LocalHttpServer() {
    // SIGTERM, then waitpid reaps the child so no zombie is left.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_log.empty()) ::unlink(m_log.c_str());
}

std::string LocalHttpServer::BaseUrl() const {
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + "/";
}

// Rereads the whole log on every call; a missing log gives no lines. With prefix "/t1", the logged
// line "/t1/download/x" yields "/download/x".
std::vector<std::string> LocalHttpServer::Requests(const std::string& prefix) const {
    std::vector<std::string> lines;
    std::istringstream in(Exists(m_log) ? ReadFile(m_log) : "");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
    return lines;
}

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. Because
// the socket listens but nothing ever calls accept, the kernel completes connections and no data
// is sent. m_port stays 0 if any step fails.
SilentServer::SilentServer() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(m_fd, 16) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
    if (m_fd >= 0) ::close(m_fd);
}

std::string SilentServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

bool MakeLocalhostCertificate(const std::string& directory, std::string& certificate,
                              std::string& key) {
    certificate = directory + "/localhost-cert.pem";
    key = directory + "/localhost-key.pem";
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost"
        " -keyout '" +
        key + "' -out '" + certificate + "' >/dev/null 2>&1";
    // Requires both a zero exit status and both files to exist.
    return std::system(command.c_str()) == 0 && Exists(certificate) && Exists(key);
}

// Lets the kernel pick a free loopback port, then closes the socket; returns 0 if binding fails.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);  // bound but never listening: connections are refused
    return port;
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The stream is checked after writing, so a failure either to open or to write throws.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat, so a symlink counts as existing even when its target does not.
    return ::lstat(path.c_str(), &st) == 0;
}

void CopyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // Sorted because directory_iterator gives no particular order.
    std::sort(names.begin(), names.end());
    return names;
}

int Run(const std::vector<std::string>& argv, std::string* out) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn takes args[0] as a path and does not search PATH.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    // The whole output is read before waitpid, so a child that fills the pipe buffer is never left
    // blocked.
    std::string output = ReadAllFrom(pipeFds[0]);
    ::close(pipeFds[0]);
    if (out) *out = output;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, the same as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RunAndCapture(const std::string& path) {
    std::string output;
    return Run({path}, &output) == 0 ? output : "<failed>";
}

}  // namespace mosswick::testing

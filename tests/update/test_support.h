// Helpers for the update tests: a local HTTP server, files and child
// processes.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace mosswick::testing {

struct ServerOptions {
    // File names whose body breaks off halfway.
    std::vector<std::string> truncated = {};
    // File names answered with a redirect to the URL given.
    std::vector<std::pair<std::string, std::string>> redirects = {};
    // https with this certificate and key (MakeLocalhostCertificate).
    std::string tlsCertificate = {}, tlsKey = {};
};

// serve.py on 127.0.0.1 and a free port, serving `directory`.
class LocalHttpServer {
public:
    explicit LocalHttpServer(const std::string& directory, const ServerOptions& options = {});
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    bool Running() const { return m_port > 0; }
    std::string BaseUrl() const;
    // The paths asked for so far that begin with `prefix`, in order, with
    // the prefix taken off.
    std::vector<std::string> Requests(const std::string& prefix = "") const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
    bool m_tls = false;
    std::string m_log;
};

// A server on 127.0.0.1 that takes connections and never answers: the
// kernel completes the connection, nobody reads or writes.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    bool Running() const { return m_port > 0; }
    std::string BaseUrl() const;

private:
    int m_fd = -1;
    int m_port = 0;
};

// A self-signed certificate for 127.0.0.1 and localhost, with its key, in
// `directory` (made with the openssl program). False when it cannot be made.
bool MakeLocalhostCertificate(const std::string& directory, std::string& certificate,
                              std::string& key);

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort();

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
void CopyFile(const std::string& from, const std::string& to);
void MakeDirs(const std::string& path);
std::vector<std::string> ListDir(const std::string& path);

// Runs `path` with no arguments; its stdout, or "<failed>" when it could
// not be started or did not exit 0.
std::string RunAndCapture(const std::string& path);

// Runs argv[0] with the arguments after it; its exit code (-1 when it could
// not be started or did not exit), and its stdout in `out` when given.
int Run(const std::vector<std::string>& argv, std::string* out = nullptr);

}  // namespace mosswick::testing

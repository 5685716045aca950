#pragma once

#include <memory>
#include <string>

namespace devserver {

struct DevServerOptions {
    std::string host = "127.0.0.1";
    int port = 0; // 0: any free port
    std::string dataPath;
    std::string logPath; // empty: the request log stays in memory only
};

// The Odoo-like development backend. Listens on its own thread.
class DevServer
{
public:
    explicit DevServer(DevServerOptions options);
    ~DevServer();
    DevServer(const DevServer &) = delete;
    DevServer &operator=(const DevServer &) = delete;

    // Loads the demo data, binds and starts serving; returns the port.
    // Throws std::runtime_error when the data cannot be read or the port bound.
    int start();
    // Wakes hanging requests and stops serving; safe to call twice.
    void stop();
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _d;
};

} // namespace devserver

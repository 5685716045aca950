// qorb-devserver [--host 127.0.0.1] [--port N] [--data FILE] [--log FILE] [--exit-with-stdin]
#include "dev_server.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

#ifndef QORB_DEVSERVER_DEFAULT_DATA
// Used only when the build doesn't define a path of its own; as a relative path it depends on the
// working directory.
#define QORB_DEVSERVER_DEFAULT_DATA "demo_data.json"
#endif

namespace {

// Returns the exit status for main to pass on. The help option comes through here too, so it also
// prints to standard error and exits with 2.
int usage(const char *message)
{
    std::cerr << "qorb-devserver: " << message << "\n"
              << "usage: qorb-devserver [--host 127.0.0.1] [--port N] [--data FILE] [--log FILE] [--exit-with-stdin]\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    devserver::DevServerOptions options;
    options.dataPath = QORB_DEVSERVER_DEFAULT_DATA;
    bool exitWithStdin = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return usage("an Odoo-like development backend with demo data");
        if (arg == "--exit-with-stdin") {
            exitWithStdin = true;
            continue;
        }
        // From here on an option needs a value, so an unknown option in last place is reported as
        // missing its value.
        if (i + 1 >= argc)
            return usage(("missing value after " + arg).c_str());
        const std::string value = argv[++i];
        if (arg == "--host") {
            options.host = value;
        } else if (arg == "--port") {
            try {
                size_t used = 0;
                options.port = std::stoi(value, &used);
                // stoi stops at the first character that isn't a digit, so "80x" gives 80 with
                // used at 2 of 3 characters and is refused here. Port 0 is accepted.
                if (used != value.size() || options.port < 0 || options.port > 65535)
                    return usage("bad port");
            } catch (const std::exception &) {
                return usage("bad port");
            }
        } else if (arg == "--data") {
            options.dataPath = value;
        } else if (arg == "--log") {
            options.logPath = value;
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }

    // Signals go to sigwait below, not to the server's threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Has to come before start(): threads inherit the mask of the thread that creates them, and a
    // thread with these signals unblocked could take one with its default action and end the
    // process without stop().
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Otherwise a write to a connection the client has closed could end the process.
    std::signal(SIGPIPE, SIG_IGN);

    devserver::DevServer server(options);
    int port = 0;
    try {
        port = server.start();
    } catch (const std::exception &e) {
        std::cerr << "qorb-devserver: " << e.what() << "\n";
        return 1;
    }
    // Prints the port that start() returned, for a parent process to read. The flush matters
    // because stdout is fully buffered when it is a pipe.
    std::printf("PORT %d\n", port);
    std::fflush(stdout);

    // A test program that dies leaves no server behind: it held our stdin open.
    if (exitWithStdin) {
        // The loop ends at end of file or on a read error, and the SIGTERM then wakes sigwait, so
        // the server stops in the same way as from outside. Detached, because the read may still
        // be blocked when main returns.
        std::thread([] {
            char buffer[256];
            while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            }
            ::kill(::getpid(), SIGTERM);
        }).detach();
    }

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}

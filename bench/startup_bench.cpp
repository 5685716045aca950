// Cold start of the program "app" against the development backend: time from
// launch to its first frame (the first paint event inside the shown window) and to
// the first paint of the login screen, beside an empty Qt Widgets window started the
// same way and marked at the same event. The program then signs in through its login
// screen by keyboard (xdotool, as a user would) and its memory is read once the home
// has painted and settled, beside the empty window's after the same settling time:
// resident set (RSS) and proportional set (PSS) from /proc/<pid>/smaps_rollup.
// Runs alternate which program starts first. Run by hand:
//   build/bin/bench_startup_bench [--runs N] [--app PATH]
// --app times another build's program (its data/ folder beside it) against this build's
// empty window and development backend, so that two builds can be measured in one sitting.
// Without DISPLAY it starts its own Xvfb at 1920x1080 that, like a desktop session, keeps
// its state when a program leaves: a display server left without clients otherwise resets,
// and the next program would start while it rebuilds its screen and keymap.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kMarkerTimeoutMs = 60000;
// Time left to the home (and to the empty window) after its first paint before memory is read.
constexpr int kSettleMs = 3000;
constexpr char kLogin[] = "demo@qorb.example";
constexpr char kPassword[] = "demo";

struct Child {
    pid_t pid = -1;
    int out = -1; // read end of the child's stdout or stderr
};

// Starts program with extra environment entries ("NAME=value", replacing
// inherited ones); the chosen stream of the child comes back through a pipe.
Child spawn(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv, bool captureStderr)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], captureStderr ? STDERR_FILENO : STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, captureStderr ? STDOUT_FILENO : STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(),
                                          [&](const std::string &x) { return x.rfind(name + "=", 0) == 0; });
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char *> argp;
    for (std::string &a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    Child child;
    const int rc = posix_spawn(&child.pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argp[0], std::strerror(rc));
        std::exit(1);
    }
    child.out = fds[0];
    return child;
}

// Reads lines until one starts with prefix; nothing on time-out or end of stream.
std::optional<std::string> waitForLine(int fd, const std::string &prefix, int timeoutMs, std::string &buffer,
                                       std::string *tail = nullptr)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::size_t eol;
        while ((eol = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, eol);
            buffer.erase(0, eol + 1);
            if (tail) {
                *tail += line + "\n";
                if (tail->size() > 4000)
                    tail->erase(0, tail->size() - 4000);
            }
            if (line.rfind(prefix, 0) == 0)
                return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// Ends the child and returns its peak resident set in KiB.
long stopAndMeasure(Child &child)
{
    kill(child.pid, SIGTERM);
    int status = 0;
    rusage usage{};
    while (wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    close(child.out);
    child.pid = -1;
    return usage.ru_maxrss;
}

struct Memory {
    long rssKiB = 0;
    long pssKiB = 0;
};

Memory readMemory(pid_t pid)
{
    Memory m;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        // "Rss:     58792 kB"
        if (line.rfind("Rss:", 0) == 0)
            m.rssKiB = std::atol(line.c_str() + 4);
        else if (line.rfind("Pss:", 0) == 0)
            m.pssKiB = std::atol(line.c_str() + 4);
    }
    return m;
}

// Runs a helper program to its end; its standard output comes back.
std::string runTool(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv)
{
    Child child = spawn(argv, extraEnv, false);
    std::string out;
    char chunk[4096];
    ssize_t n;
    while ((n = read(child.out, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        out.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    close(child.out);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return out;
}

// Signs in through the login screen by keyboard: focus the window (the page opens on its
// login field), type, Tab to the password, type, Tab to "Connect" and press it.
bool signIn(pid_t pid, const std::string &display)
{
    const std::vector<std::string> env{"DISPLAY=" + display};
    const std::string windows = runTool({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, env);
    const std::string window = windows.substr(0, windows.find('\n'));
    if (window.empty())
        return false;
    // "type" takes every argument after it as text: one call each.
    runTool({"/usr/bin/xdotool", "windowfocus", "--sync", window, "sleep", "0.2"}, env);
    runTool({"/usr/bin/xdotool", "type", "--delay", "1", kLogin}, env);
    runTool({"/usr/bin/xdotool", "key", "Tab"}, env);
    runTool({"/usr/bin/xdotool", "type", "--delay", "1", kPassword}, env);
    runTool({"/usr/bin/xdotool", "key", "Tab", "key", "space"}, env);
    return true;
}

struct Services {
    Child xvfb;
    Child devserver;
    std::string display;
    std::string backendUrl;

    ~Services()
    {
        for (Child *c : {&devserver, &xvfb}) {
            if (c->pid > 0) {
                kill(c->pid, SIGTERM);
                waitpid(c->pid, nullptr, 0);
            }
        }
    }
};

void startDisplay(Services &services)
{
    if (const char *display = std::getenv("DISPLAY"); display && *display) {
        services.display = display;
        return;
    }
    int n = 91;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        ++n;
    services.display = ":" + std::to_string(n);
    services.xvfb = spawn({"/usr/bin/Xvfb", services.display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"}, {},
                          true);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "Xvfb did not start on %s\n", services.display.c_str());
            std::exit(1);
        }
        usleep(20000);
    }
    std::printf("display: Xvfb %s at 1920x1080\n", services.display.c_str());
}

void startDevserver(Services &services)
{
    services.devserver = spawn({QORB_DEVSERVER_PATH, "--port", "0", "--data", QORB_DEVSERVER_DATA}, {}, false);
    std::string buffer;
    const std::optional<std::string> line = waitForLine(services.devserver.out, "PORT ", 10000, buffer);
    if (!line) {
        std::fprintf(stderr, "the development backend did not report its port\n");
        std::exit(1);
    }
    services.backendUrl = "http://127.0.0.1:" + line->substr(5);
    std::printf("backend: %s\n", services.backendUrl.c_str());
}

// A fresh data folder with the user type preset, so onboarding is skipped.
std::string freshDataHome()
{
    char pattern[] = "/tmp/qorb-startup-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const fs::path prefs = fs::path(dir) / "com.qorb" / "app" / QORB_FLAVOR_NAME;
    fs::create_directories(prefs);
    std::ofstream(prefs / "shared_preferences.json") << R"({"settings":"{\"userType\":\"b2b\"}"})";
    return dir;
}

struct RunResult {
    std::vector<double> markerMs; // one per wanted marker, in order
    Memory settled;               // after the last marker and the settling time
    long peakKiB = 0;
};

void printTail(const char *program, const std::string &what, const std::string &tail)
{
    std::fprintf(stderr, "%s: no \"%s\" within %d ms; its last output:\n%s\n", program, what.c_str(), kMarkerTimeoutMs,
                 tail.c_str());
}

// Starts the program and waits for its markers in order; with `signInAfter`, signs in once
// that marker is seen and waits for "home_screen" (not timed). Memory is read after the
// last marker and the settling time.
std::optional<RunResult> runOnce(const char *program, const std::vector<std::string> &markers, const Services &services,
                                 const std::string &signInAfter = {})
{
    const std::string dataHome = freshDataHome();
    const auto started = Clock::now();
    Child child = spawn({program},
                        {"DISPLAY=" + services.display, "QT_QPA_PLATFORM=xcb", "QORB_BENCH_MARKERS=1",
                         "QORB_BACKEND_URL=" + services.backendUrl, "XDG_DATA_HOME=" + dataHome},
                        true);
    RunResult result;
    std::string buffer;
    std::string tail;
    bool ok = true;
    for (const std::string &marker : markers) {
        if (!waitForLine(child.out, "qorb-marker: " + marker, kMarkerTimeoutMs, buffer, &tail)) {
            printTail(program, marker, tail);
            ok = false;
            break;
        }
        result.markerMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        if (marker == signInAfter) {
            if (!signIn(child.pid, services.display)) {
                std::fprintf(stderr, "%s: its window was not found to sign in\n", program);
                ok = false;
                break;
            }
            if (!waitForLine(child.out, "qorb-marker: home_screen", kMarkerTimeoutMs, buffer, &tail)) {
                printTail(program, "home_screen", tail);
                ok = false;
                break;
            }
        }
    }
    if (ok) {
        // Keeps draining the child's output so that it never blocks on a full pipe.
        const auto until = Clock::now() + std::chrono::milliseconds(kSettleMs);
        while (Clock::now() < until) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            waitForLine(child.out, "qorb-marker: none", static_cast<int>(std::max<long>(1, left)), buffer);
            buffer.clear();
        }
        result.settled = readMemory(child.pid);
    }
    result.peakKiB = stopAndMeasure(child);
    fs::remove_all(dataHome);
    if (!ok)
        return std::nullopt;
    return result;
}

struct Series {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
    }
    double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

void printSeries(const char *name, const Series &s, const char *unit)
{
    std::printf("  %-36s median %8.1f %s   min %8.1f   max %8.1f   (n=%zu)\n", name, s.median(), unit, s.min(), s.max(),
                s.values.size());
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    const char *appPath = QORB_APP_PATH;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--app") == 0 && i + 1 < argc)
            appPath = argv[++i];
    }
    std::signal(SIGPIPE, SIG_IGN);

    Services services;
    startDisplay(services);
    startDevserver(services);
    std::printf("program: %s\n", appPath);

    Series appFirstFrame, appLogin, appRss, appPss, appPeak, emptyFirstFrame, emptyRss, emptyPss, emptyPeak;
    const std::vector<std::string> appMarkers{"first_frame", "login_screen"};
    for (int run = 1; run <= runs; ++run) {
        std::optional<RunResult> app, empty;
        const bool emptyFirst = run % 2 == 0;
        if (emptyFirst)
            empty = runOnce(QORB_EMPTY_WINDOW_PATH, {"first_frame"}, services);
        app = runOnce(appPath, appMarkers, services, "login_screen");
        if (!emptyFirst)
            empty = runOnce(QORB_EMPTY_WINDOW_PATH, {"first_frame"}, services);
        if (!app || !empty)
            return 1;
        appFirstFrame.add(app->markerMs[0]);
        appLogin.add(app->markerMs[1]);
        appRss.add(app->settled.rssKiB / 1024.0);
        appPss.add(app->settled.pssKiB / 1024.0);
        appPeak.add(app->peakKiB / 1024.0);
        emptyFirstFrame.add(empty->markerMs[0]);
        emptyRss.add(empty->settled.rssKiB / 1024.0);
        emptyPss.add(empty->settled.pssKiB / 1024.0);
        emptyPeak.add(empty->peakKiB / 1024.0);
        std::printf("run %d (%s first): app first frame %.1f ms, login screen %.1f ms, home RSS %.1f MiB PSS %.1f MiB; "
                    "empty window first frame %.1f ms, RSS %.1f MiB PSS %.1f MiB\n",
                    run, emptyFirst ? "empty window" : "app", app->markerMs[0], app->markerMs[1],
                    app->settled.rssKiB / 1024.0, app->settled.pssKiB / 1024.0, empty->markerMs[0],
                    empty->settled.rssKiB / 1024.0, empty->settled.pssKiB / 1024.0);
        std::fflush(stdout);
    }

    std::printf("\nstart-up over %d runs (fresh data folder each run, user type preset; memory read %d ms after the "
                "home's first paint, and after the empty window's):\n",
                runs, kSettleMs);
    printSeries("app: launch to first frame", appFirstFrame, "ms");
    printSeries("app: launch to login screen", appLogin, "ms");
    printSeries("app: RSS at the home", appRss, "MiB");
    printSeries("app: PSS at the home", appPss, "MiB");
    printSeries("app: peak RSS", appPeak, "MiB");
    printSeries("empty window: launch to first frame", emptyFirstFrame, "ms");
    printSeries("empty window: RSS", emptyRss, "MiB");
    printSeries("empty window: PSS", emptyPss, "MiB");
    printSeries("empty window: peak RSS", emptyPeak, "MiB");
    if (emptyFirstFrame.median() > 0 && emptyRss.median() > 0 && emptyPss.median() > 0) {
        std::printf("  ratio app / empty window: first frame %.2f, login screen %.2f (to the empty first frame), "
                    "RSS %.2f, PSS %.2f\n",
                    appFirstFrame.median() / emptyFirstFrame.median(), appLogin.median() / emptyFirstFrame.median(),
                    appRss.median() / emptyRss.median(), appPss.median() / emptyPss.median());
    }
    return 0;
}

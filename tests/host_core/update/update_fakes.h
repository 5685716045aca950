/*
 * Stands in for the window, the version resource, the installer launcher and the update framework,
 * so that update code can be driven without the real ones. The simple fakes give preset answers
 * and note what was asked: a test sets their public fields before the call and reads the records
 * afterwards. The scripted framework plays its callbacks from a separate thread, so whatever they
 * reach must cope with running beside the test until Join returns. UpdateClient works from the
 * other end, sending calls through a messenger to the handler and keeping each answer under the
 * index of its call.
 */
#pragma once

#include "host/core/channel_handler.h"
#include "host/core/update/desktop_update_handler.h"
#include "platform/codec/in_process_messenger.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qorb::host::testing {

inline std::u16string u16(std::string_view text)
{
    // Widens byte by byte without decoding, so only ASCII text comes out right; a multi-byte UTF-8
    // character would turn into several wrong units.
    return std::u16string(text.begin(), text.end());
}

// Counts wake-ups (any thread) and close requests.
struct CountingPoster : IWindowPoster {
    std::atomic<int> pending{0};
    std::atomic<int> closes{0};
    void PostUpdateEventsPending() override { ++pending; }
    void PostClose() override { ++closes; }
};

// A version resource: values by query text, each exactly the characters that
// its length counts (a terminating null included when wanted).
struct FakeVersionInfo : IVersionInfo {
    // GetSize reports this for every path, and Read accepts only a block of exactly this many
    // bytes.
    std::uint32_t size = 2048;
    bool readOk = true;
    std::vector<std::uint16_t> translation; // language, code page, ...
    std::map<std::u16string, std::u16string> strings;
    // Every sub-block asked for, in order, including those that were not found.
    std::vector<std::u16string> queries;

    // One translation 0409/04b0 carrying a matching ProductVersion and FileDescription.
    static FakeVersionInfo matching(const std::u16string &version)
    {
        FakeVersionInfo info;
        // These two words, written as four hex digits each, make up the 040904b0 in the keys
        // below. Change one without the other and a lookup built from the translation finds no
        // strings.
        info.translation = {0x0409, 0x04b0};
        // The added null becomes part of the stored string, so Query counts it: version 1.1.23 is
        // reported with length 7, not 6.
        info.strings[u"\\StringFileInfo\\040904b0\\ProductVersion"] = version + u'\0';
        info.strings[u"\\StringFileInfo\\040904b0\\FileDescription"] = std::u16string(u"QORB App (flavor_prod)") + u'\0';
        return info;
    }

    std::uint32_t GetSize(const std::u16string &) override { return size; }
    bool Read(const std::u16string &, std::vector<std::uint8_t> &block) override
    {
        return readOk && block.size() == size;
    }
    // The block is ignored and the answers point straight into this object's containers, so they
    // hold only until translation or the matching string is changed or the fake goes away.
    std::optional<Value> Query(const std::vector<std::uint8_t> &, const std::u16string &subBlock) override
    {
        queries.push_back(subBlock);
        if (subBlock == u"\\VarFileInfo\\Translation") {
            if (translation.empty())
                return std::nullopt;
            // This length is in bytes: one language and code page pair is two 16-bit words, giving
            // 4.
            return Value{translation.data(), static_cast<std::uint32_t>(translation.size() * 2)};
        }
        const auto found = strings.find(subBlock);
        if (found == strings.end())
            return std::nullopt;
        // This length is in characters, not bytes, unlike the translation above.
        return Value{found->second.data(), static_cast<std::uint32_t>(found->second.size())};
    }
};

struct LaunchRecord {
    std::u16string application;
    std::u16string commandLine;
    std::u16string workingDirectory;
    bool fileHeldOpen = false;
};

// Opens and launches on paper; tells whether the file was open while the
// process was created.
struct FakeLauncher : IInstallerLauncher {
    std::optional<std::uint32_t> openError;
    std::optional<std::uint32_t> informationError;
    std::uint32_t attributes = 0x80;
    std::optional<std::uint32_t> createError;
    // Number of File objects alive right now, kept by their constructor and destructor.
    std::atomic<int> openFiles{0};
    std::atomic<int> opens{0};
    // Guards launches while it is being appended to. The vector is public and reading it takes no
    // lock, so read it once the launching threads are done.
    std::mutex mutex;
    std::vector<LaunchRecord> launches;

    // Counts as open for exactly as long as the object lives. It refers back to the launcher,
    // which must therefore outlive it.
    struct File : IInstallerFile {
        FakeLauncher &owner;
        explicit File(FakeLauncher &o) : owner(o) { ++owner.openFiles; }
        ~File() override { --owner.openFiles; }
        std::optional<std::uint32_t> ReadAttributes(std::uint32_t &error) override
        {
            if (owner.informationError) {
                error = *owner.informationError;
                return std::nullopt;
            }
            return owner.attributes;
        }
    };

    std::unique_ptr<IInstallerFile> Open(const std::u16string &, std::uint32_t &error) override
    {
        // Counted before the error check, so refused opens are included.
        ++opens;
        if (openError) {
            error = *openError;
            return nullptr;
        }
        return std::make_unique<File>(*this);
    }
    bool LaunchProcess(const std::u16string &application, const std::u16string &commandLine,
                       const std::u16string &workingDirectory, std::uint32_t &error) override
    {
        std::lock_guard guard(mutex);
        // Recorded before createError is looked at, so a launch that fails still leaves its
        // record. The last field is the state at this very moment: a caller that dropped its file
        // earlier gets false.
        launches.push_back({application, commandLine, workingDirectory, openFiles > 0});
        if (createError) {
            error = *createError;
            return false;
        }
        return true;
    }
};

// An update framework that records every call and, on a check, runs a script
// of callbacks on a thread of its own.
class ScriptedUpdateFramework : public IUpdateFramework {
public:
    using Step = std::function<void(ScriptedUpdateFramework &)>;

    // Handed back as it is by SetEddsaPublicKey, which records the key whatever the value.
    int keyAccepted = 1;
    std::vector<Step> script; // run by the next check
    // Raised on the checking thread before the script thread exists, while scriptsDone is raised
    // on the script thread after its last step. Waiting for the two to match tells that the
    // scripts have run out.
    std::atomic<int> scriptsStarted{0};
    std::atomic<int> scriptsDone{0};

    // Script threads use this object, and destroying a std::thread that is still joinable ends the
    // program, so they are waited for before the members go.
    ~ScriptedUpdateFramework() override { Join(); }

    // Returns a copy made under the lock, so a test can inspect it while a script is still adding
    // calls.
    std::vector<std::string> calls()
    {
        std::lock_guard guard(_mutex);
        return _calls;
    }
    void clearCalls()
    {
        std::lock_guard guard(_mutex);
        _calls.clear();
    }
    // Waits for the scripts to finish and forgets their threads, so calling it again does nothing.
    // It must not be reached from within a step, since a thread cannot join itself.
    void Join()
    {
        for (std::thread &t : _threads)
            t.join();
        _threads.clear();
    }

    // Steps: each fires one callback the way the real framework would.
    static Step found() { return [](ScriptedUpdateFramework &f) { f.onFound(); }; }
    static Step notFound() { return [](ScriptedUpdateFramework &f) { f.onNotFound(); }; }
    static Step error() { return [](ScriptedUpdateFramework &f) { f.onError(); }; }
    static Step cancelled() { return [](ScriptedUpdateFramework &f) { f.onCancelled(); }; }
    static Step dismissed() { return [](ScriptedUpdateFramework &f) { f.onDismissed(); }; }
    static Step shutdown() { return [](ScriptedUpdateFramework &f) { f.onShutdown(); }; }
    // The path is held by value, so the pointer given to the callback stays valid for the whole
    // call. The result is written on the script thread: its target must outlive the step and be
    // read only after Join.
    static Step runInstaller(std::u16string path, int *returned = nullptr)
    {
        return [path, returned](ScriptedUpdateFramework &f) {
            const int r = f.onRunInstaller(path.c_str());
            if (returned)
                *returned = r;
        };
    }

    int SetEddsaPublicKey(const std::string &key) override
    {
        record("set_eddsa_public_key " + key);
        return keyAccepted;
    }
    void SetAppDetails(const std::u16string &company, const std::u16string &app, const std::u16string &version) override
    {
        record("set_app_details " + narrow(company) + "|" + narrow(app) + "|" + narrow(version));
    }
    void SetAppBuildVersion(const std::u16string &build) override { record("set_app_build_version " + narrow(build)); }
    void SetRegistryPath(const std::string &path) override { record("set_registry_path " + path); }
    void SetAppcastUrl(const std::string &url) override { record("set_appcast_url " + url); }
    void SetAutomaticCheckForUpdates(int state) override
    {
        record("set_automatic_check_for_updates " + std::to_string(state));
    }
    void SetUserRunInstallerCallback(RunInstallerCallback c) override
    {
        onRunInstaller = c;
        record("set_user_run_installer_callback");
    }
    void SetErrorCallback(UpdateCallback c) override { set(onError, c, "set_error_callback"); }
    void SetDidFindUpdateCallback(UpdateCallback c) override { set(onFound, c, "set_did_find_update_callback"); }
    void SetUpdateCancelledCallback(UpdateCallback c) override { set(onCancelled, c, "set_update_cancelled_callback"); }
    void SetDidNotFindUpdateCallback(UpdateCallback c) override
    {
        set(onNotFound, c, "set_did_not_find_update_callback");
    }
    void SetUpdateDismissedCallback(UpdateCallback c) override { set(onDismissed, c, "set_update_dismissed_callback"); }
    void SetShutdownRequestCallback(UpdateCallback c) override
    {
        set(onShutdown, c, "set_shutdown_request_callback");
    }
    void Init() override { record("init"); }
    void CheckUpdateWithUi() override
    {
        record("check_update_with_ui");
        std::vector<Step> steps;
        // Takes the script and leaves it empty, so each script runs once. A second check without a
        // refill starts a thread with no steps, which still counts as started and done.
        steps.swap(script);
        ++scriptsStarted;
        // The steps are captured by copy because the thread goes on after this method has
        // returned.
        _threads.emplace_back([this, steps] {
            // A step reads its callback slot only when it runs, not when it was made, so that
            // callback must be registered by then; the slots start out null.
            for (const Step &step : steps)
                step(*this);
            ++scriptsDone;
        });
    }
    void Cleanup() override
    {
        // Logged before the wait, so calls recorded by a script that is still running appear after
        // "cleanup".
        record("cleanup");
        // Once this returns, no script started earlier can fire another callback.
        Join();
    }

    // The slots are plain pointers without a lock. Registering before the check is enough, since
    // starting the thread makes the earlier writes visible to it.
    RunInstallerCallback onRunInstaller = nullptr;
    UpdateCallback onError = nullptr;
    UpdateCallback onFound = nullptr;
    UpdateCallback onCancelled = nullptr;
    UpdateCallback onNotFound = nullptr;
    UpdateCallback onDismissed = nullptr;
    UpdateCallback onShutdown = nullptr;

private:
    // Cuts each unit down to a char, so recorded calls are readable only for ASCII text.
    static std::string narrow(const std::u16string &text) { return std::string(text.begin(), text.end()); }
    void record(std::string call)
    {
        std::lock_guard guard(_mutex);
        _calls.push_back(std::move(call));
    }
    void set(UpdateCallback &slot, UpdateCallback c, const char *name)
    {
        slot = c;
        record(name);
    }

    // Guards _calls only. _threads has no lock, so checks, Join and Cleanup belong on one thread.
    std::mutex _mutex;
    std::vector<std::string> _calls;
    std::vector<std::thread> _threads;
};

// Calls "install" the way the application does, through a messenger and the
// standard codec; the answer may come later.
class UpdateClient {
public:
    explicit UpdateClient(ChannelHandler &handler)
        : _binding(_messenger, kUpdateChannelName, handler), _caller(_messenger, kUpdateChannelName)
    {
    }

    // Index of the call; its answer lands in answers[index].
    std::size_t call(const std::string &method, const EncodableValue &arguments)
    {
        const std::size_t index = answers.size();
        // The empty slot must exist before the call goes out, because the answer may arrive before
        // invokeMethod returns.
        answers.emplace_back();
        // Finds the slot by index, since a later call can grow the vector and move its elements.
        // The callback also holds this, so the client must stay alive and in place while answers
        // are due.
        _caller.invokeMethod(method, arguments, [this, index](MethodResponse r) { answers[index] = std::move(r); });
        return index;
    }

    // An entry without a value means that the call has not been answered yet.
    std::vector<std::optional<MethodResponse>> answers;

private:
    // Declared first so that it is built before, and destroyed after, the two members constructed
    // from it.
    InProcessMessenger _messenger;
    BoundChannel _binding;
    MethodChannel _caller;
};

} // namespace qorb::host::testing

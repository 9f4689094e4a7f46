// LibreOffice itself for the add-in's tests on the test display: the package installed per user in
// a private profile, soffice started with that profile, and this process connected to it over a
// pipe as a UNO client. A call into the office can wait for ever when the office hangs: a watchdog
// ends the office once a phase of the test runs past the limit armed for it, and every call still
// waiting then fails.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>

#include "KVMPackageInstall.h"
#include "kpl/handle.h"
#include "kpl/process.h"

namespace real_office {

using rtl::OUString;

inline OUString Ou(const std::string& text) { return OUString::createFromAscii(text.c_str()); }
inline std::string Narrow(const OUString& text) { return rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr(); }

template <class T>
css::uno::Sequence<T> One(const T& value)
{
    css::uno::Sequence<T> out(1);
    out.getArray()[0] = value;
    return out;
}

// Waits for `done` for up to `seconds`, trying it every 200 ms; a UNO exception counts as a false answer.
template <class F>
bool WaitFor(F done, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            if (done()) return true;
        } catch (const css::uno::Exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

class RealOffice {
public:
    static constexpr char kProgram[] = "/usr/lib/libreoffice/program";

    // Makes `folder` (open to every user: unopkg runs there as "nobody" when this process is root,
    // since it refuses per-user work as root), installs `package` per user in a profile there,
    // starts soffice with the environment of this process and connects to it. False, with the
    // reason in `why`, when any step fails. The watchdog runs from here on.
    bool Start(const std::filesystem::path& folder, const std::string& package, std::string* why)
    {
        m_folder = folder;
        StartWatchdog();
        Arm(100);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "home");
        for (const auto& path : {folder, folder / "home"}) chmod(path.c_str(), 0777);
        const std::string wrapper = (folder / "unopkg").string();
        std::ofstream script(wrapper);
        // The user's folders of this process may be closed to "nobody".
        script << "#!/bin/sh\nif [ \"$(id -u)\" = 0 ]; then\n  exec setpriv --reuid=65534 --regid=65534 --clear-groups "
               << "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR TMPDIR=/tmp HOME='"
               << (folder / "home").string() << "' /usr/bin/unopkg \"$@\"\nfi\nexec /usr/bin/unopkg \"$@\"\n";
        script.close();
        chmod(wrapper.c_str(), 0755);
        KVMUnopkg unopkg;
        unopkg.program = wrapper;
        unopkg.options = {"-env:UserInstallation=file://" + (folder / "profile").string(), SharedCache()};
        if (KVMDllInstall(true, u"user", unopkg, package) != KVM_S_OK) return *why = "the package did not install", false;

        m_pipe = "kavra-office-test-" + std::to_string(getpid());
        StartOffice();
        std::ofstream ini(folder / "client.ini");
        ini << "[Bootstrap]\nURE_INTERNAL_LIB_DIR=file://" << kProgram << "\nUNO_TYPES=file://" << kProgram
            << "/types.rdb file://" << kProgram << "/types/offapi.rdb\nUNO_SERVICES=file://" << kProgram
            << "/services.rdb\n";
        ini.close();
        css::uno::Reference<css::uno::XComponentContext> local;
        try {
            local = cppu::defaultBootstrap_InitialComponentContext(Ou("file://" + (folder / "client.ini").string()));
        } catch (const cppu::BootstrapException& e) {
            return *why = "the client's UNO runtime: " + Narrow(e.getMessage()), false;
        } catch (const css::uno::Exception& e) {
            return *why = "the client's UNO runtime: " + Narrow(e.Message), false;
        }
        const css::uno::Reference<css::bridge::XUnoUrlResolver> resolver = css::bridge::UnoUrlResolver::create(local);
        const bool answered = WaitFor(
            [&] {
                // The first start on a new profile ends with 81, asking to be started again.
                uint32_t code = 0;
                if (kpl::WaitForSingleObject(m_office, 0) == kpl::WAIT_OBJECT_0 &&
                    kpl::GetExitCodeProcess(m_office, &code) && code == 81) {
                    {
                        std::lock_guard<std::mutex> hold(m_officeLock);
                        kpl::CloseHandle(m_office);
                        m_office = nullptr;
                    }
                    StartOffice();
                }
                m_remote.set(resolver->resolve(Ou("uno:pipe,name=" + m_pipe + ";urp;StarOffice.ComponentContext")),
                             css::uno::UNO_QUERY);
                return m_remote.is();
            },
            90);
        if (!answered) *why = "soffice did not answer on its pipe";
        return answered;
    }

    // Closes every document (a modified one would make the office ask about saving), ends the
    // office and removes the folder. An office that ends by itself ends cleanly: the add-in's
    // core is gone before the process's exit runs the static destructors of the modules it loaded.
    void Stop()
    {
        Arm(40);
        try {
            if (m_remote.is()) {
                const css::uno::Reference<css::frame::XDesktop2> desktop = css::frame::Desktop::create(m_remote);
                const css::uno::Reference<css::container::XEnumeration> documents =
                    desktop->getComponents()->createEnumeration();
                while (documents->hasMoreElements()) {
                    css::uno::Reference<css::util::XCloseable> document(documents->nextElement(), css::uno::UNO_QUERY);
                    if (document.is()) document->close(true);
                }
                desktop->terminate();
            }
        } catch (const css::uno::Exception&) {
        }
        m_remote.clear();
        if (m_office != nullptr) {
            uint32_t code = 0;
            if (kpl::WaitForSingleObject(m_office, 20000) == kpl::WAIT_OBJECT_0) {
                EXPECT_TRUE(kpl::GetExitCodeProcess(m_office, &code) && code == 0) << "the office ended with " << code;
            } else {
                kpl::TerminateProcess(m_office, 1);
                kpl::WaitForSingleObject(m_office, 5000);
            }
            std::lock_guard<std::mutex> hold(m_officeLock);
            kpl::CloseHandle(m_office);
            m_office = nullptr;
        }
        m_watching = false;
        if (m_watchdog.joinable()) m_watchdog.join();
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    }

    // The watchdog ends the office `seconds` from now.
    void Arm(int seconds)
    {
        m_deadline = (std::chrono::steady_clock::now() + std::chrono::seconds(seconds)).time_since_epoch().count();
    }

    const css::uno::Reference<css::uno::XComponentContext>& Remote() const { return m_remote; }
    // Arguments soffice is started with besides the profile, the pipe and the quiet start
    // ("--headless": an office without a user interface). Set before Start.
    std::vector<std::string> extraArguments;
    const std::filesystem::path& Folder() const { return m_folder; }

private:
    // The extensions for every user come from a folder of the test's: whatever the machine's
    // office has installed for every user stays out.
    std::string SharedCache() const { return "-env:UNO_SHARED_PACKAGES_CACHE=file://" + (m_folder / "shared").string(); }
    void StartOffice()
    {
        std::lock_guard<std::mutex> hold(m_officeLock);
        std::vector<std::string> arguments = {"-env:UserInstallation=file://" + (m_folder / "profile").string(),
                                              SharedCache(), "--accept=pipe,name=" + m_pipe + ";urp;", "--norestore",
                                              "--nologo", "--nodefault", "--nolockcheck"};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        m_office = kpl::SpawnProcess(std::string(kProgram) + "/soffice.bin", arguments);
    }
    void StartWatchdog()
    {
        m_watching = true;
        m_watchdog = std::thread([this] {
            while (m_watching) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (std::chrono::steady_clock::now().time_since_epoch().count() < m_deadline.load()) continue;
                std::lock_guard<std::mutex> hold(m_officeLock);
                if (m_office != nullptr && kpl::WaitForSingleObject(m_office, 0) != kpl::WAIT_OBJECT_0) {
                    fprintf(stderr, "the office ran past the test's limit and is ended\n");
                    kpl::TerminateProcess(m_office, 1);
                }
            }
        });
    }

    std::filesystem::path m_folder;
    std::string m_pipe;
    kpl::HANDLE m_office = nullptr;
    std::mutex m_officeLock; // the handle, between the test and the watchdog
    std::thread m_watchdog;
    std::atomic<bool> m_watching{false};
    std::atomic<std::chrono::steady_clock::rep> m_deadline{0};
    css::uno::Reference<css::uno::XComponentContext> m_remote;
};

} // namespace real_office

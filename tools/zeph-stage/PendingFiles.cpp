// PendingFiles: the temporary files of copies in progress, and their removal when zeph-stage is interrupted.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PendingFiles.h"

#include "InputFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace zeph::stage
{
namespace
{
    // Never destroyed: the signal thread may still use it while the process
    // runs its exit handlers.
    struct Registry
    {
        std::mutex lock;
        std::set<std::string> files;
    };

    Registry& registry()
    {
        static auto* r = new Registry();
        return *r;
    }

    sigset_t interruptions()
    {
        sigset_t set;
        sigemptyset (&set);
        sigaddset (&set, SIGINT);
        sigaddset (&set, SIGTERM);
        sigaddset (&set, SIGHUP);
        return set;
    }

    [[noreturn]] void removeAndDie (int signal)
    {
        auto& r = registry();
        // Held until the process ends: no copy is created or moved into
        // place from here on.
        r.lock.lock();
        for (const auto& file : r.files)
            ::unlink (file.c_str());

        std::signal (signal, SIG_DFL);
        sigset_t only;
        sigemptyset (&only);
        sigaddset (&only, signal);
        ::raise (signal);
        ::pthread_sigmask (SIG_UNBLOCK, &only, nullptr);
        // The default action of all three ends the process; should it not,
        // exit with the status a shell would show.
        ::_exit (128 + signal);
    }
} // namespace

PendingFile::PendingFile (const std::filesystem::path& folder)
{
    const auto pattern = (folder / ".zeph-stage-XXXXXX").string();
    std::vector<char> name (pattern.begin(), pattern.end());
    name.push_back ('\0');

    auto& r = registry();
    const std::lock_guard<std::mutex> lock (r.lock);
    fd = ::mkostemp (name.data(), O_CLOEXEC);
    if (fd < 0)
        throw StageError ("cannot create a file in " + folder.string() + ": " + std::strerror (errno));
    filePath = name.data();
    try
    {
        r.files.insert (filePath);
    }
    catch (...)
    {
        ::unlink (filePath.c_str());
        ::close (fd);
        throw;
    }
}

PendingFile::~PendingFile()
{
    if (committed)
        return;
    auto& r = registry();
    const std::lock_guard<std::mutex> lock (r.lock);
    ::unlink (filePath.c_str());
    r.files.erase (filePath);
}

void PendingFile::commit (const std::function<void (const std::string&)>& place)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> lock (r.lock);
    place (filePath);
    r.files.erase (filePath);
    committed = true;
}

void removePendingFilesOnSignals()
{
    const sigset_t set = interruptions();
    ::pthread_sigmask (SIG_BLOCK, &set, nullptr);
    std::thread (
        [set]
        {
            int signal = 0;
            while (::sigwait (&set, &signal) != 0)
            {
            }
            removeAndDie (signal);
        })
        .detach();
}
} // namespace zeph::stage

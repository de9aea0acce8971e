// PendingFile: the temporary file of a copy in progress, removed unless it is moved into place.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace zeph::stage
{
// The temporary file of a copy in progress. It is created, moved into place
// and removed under one process-wide lock, together with a list of the
// temporary files that exist: an interruption (removePendingFilesOnSignals)
// takes the same lock, so it finds every such file and only such files,
// whatever the moment it comes.
class PendingFile
{
public:
    // Creates a new, empty file in folder under a short hidden name
    // (".zeph-stage-" and six random characters), which fits in any folder
    // whatever the name of the copy. Throws StageError.
    explicit PendingFile (const std::filesystem::path& folder);
    // Removes the file unless it was committed.
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    // The open descriptor (the caller closes it) and the file's path.
    int descriptor() const noexcept { return fd; }
    const std::string& path() const noexcept { return filePath; }

    // Calls place (path) under the lock, typically to rename the file into
    // place; once it returns the file is no longer pending. An exception
    // from place leaves the file pending (and so removed later).
    void commit (const std::function<void (const std::string&)>& place);

private:
    int fd = -1;
    std::string filePath;
    bool committed = false;
};

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every
// thread it starts afterwards, and starts a thread that waits for them. On
// one of them it removes every pending file, keeps any file from being
// created or moved into place after that, and ends the process by the same
// signal with its default action (exit status 128 + the signal's number in a
// shell). Call once, before any other thread is started.
void removePendingFilesOnSignals();
} // namespace zeph::stage

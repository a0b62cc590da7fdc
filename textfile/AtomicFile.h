// SPDX-License-Identifier: MIT
#pragma once

// Replacing a file safely: the new bytes go to a temporary file beside the
// target, readable and writable by its owner alone, which is given the
// target's owner, group, permissions, access control list and extended
// attributes, flushed to disk, and only then renamed over the target. On
// Windows the temporary file is flushed and then put in the target's place
// by the system's file replacement, which keeps the target's attributes and
// access control list. AtomicFilePosix.cpp and AtomicFileWin.cpp hold the
// two ways.

#include "sorting/ByteOutput.h"

#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

namespace tavrolin {

// A file being replaced: bytes go to a temporary file in the target's folder
// until Commit renames it over the target. Destroyed without Commit, it
// removes the temporary file and the target stays as it was.
//
// The target is found relative to the folders' descriptors, one name at a
// time, so a path of any length works. A symbolic link is followed, so the
// file it names is replaced (or created, when the link dangles) and the link
// stays; in a sticky folder that anyone may write to, a link is followed only
// when it belongs to the caller or to the folder's owner, as the system does
// when it protects such folders. A target that is not a regular file (a
// device, a pipe) cannot be replaced and is written directly; /dev/stdout,
// /dev/stderr and /dev/fd/N are the descriptors they name, written where they
// stand, so no earlier output sent there is lost.
//
// On Windows a path of any length works too (it is given to the system in
// its long form, \\?\), a device such as NUL is written directly, and a
// target another program holds open is tried again a few times over a
// second before the save fails with the system's reason; the temporary file
// is removed then and the target stays as it was.
class TAtomicFile final : public TByteOutput {
public:
    explicit TAtomicFile(const std::filesystem::path& target);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    void Write(std::string_view bytes) override;
    void WriteEach(std::span<const std::string_view> pieces) override;
    void Commit();

private:
    class TImpl;
    std::unique_ptr<TImpl> impl_;
};

// Throws the TFileError a TAtomicFile for target would throw when the rule
// for links in shared folders refuses the way to it, so that a program can
// refuse before it opens, reads or quotes the file such a link names; any
// other fault of the target is left for TAtomicFile to report. Windows has
// no such folders: nothing to check there.
void RefuseSharedFolderLinks(const std::filesystem::path& target);

// SIGINT, SIGTERM and SIGHUP (on Windows: Ctrl-C, Ctrl-Break and closing the
// console) remove the temporary files of every TAtomicFile then alive, and
// the program ends as the signal would have ended it. A signal that is
// ignored stays ignored.
void RemoveTemporaryFilesOnSignals();

// Past a file size limit (ulimit -f) a write fails, and a save with it keeps
// the earlier file, rather than the system ending the program mid-write.
// Windows has no such limit: nothing to do there.
void FailWritesPastFileSizeLimit();

} // namespace tavrolin

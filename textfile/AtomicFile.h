#pragma once

// Replacing a file safely: the new bytes go to a temporary file beside the
// target, readable and writable by its owner alone, which is given the
// target's owner, group, permissions, access control list and extended
// attributes, flushed to disk, and only then renamed over the target.

#include "sorting/ByteOutput.h"

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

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
class TAtomicFile final : public TByteOutput {
public:
    explicit TAtomicFile(const std::filesystem::path& target);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    void Write(std::string_view bytes) override;
    void Commit();

private:
    [[noreturn]] void Fail() const;
    [[noreturn]] void Fail(int error) const;
    void KeepPermissions();

    std::string displayName_;
    int folder_ = -1;          // the target's folder, when the target is replaced
    std::string name_;         // the target's name in it
    std::string temporary_;    // the temporary file's name in it
    int fd_ = -1;              // where the bytes go
    int source_ = -1;          // the earlier file, read to copy its attributes
    int slot_ = -1;            // where a signal finds the temporary file
    bool replace_ = true;
    bool exists_ = false;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    bool committed_ = false;
};

// SIGINT, SIGTERM and SIGHUP remove the temporary files of every TAtomicFile
// then alive, and the program ends as the signal would have ended it. A
// signal that is ignored stays ignored.
void RemoveTemporaryFilesOnSignals();

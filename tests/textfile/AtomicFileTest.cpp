// SPDX-License-Identifier: MIT
// Replacing a file: what the new file keeps of the old one, and where the
// path leads.

#include "textfile/TextFile.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using tavrolin::TAtomicFile;
using tavrolin::TFileError;
using tavrolin::TLineList;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr uid_t kOwner = 1234;
constexpr gid_t kGroup = 5678;
constexpr uid_t kOther = 4321;

struct stat StatusOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

// The output of a shell command.
std::string Output(const std::string& command)
{
    std::string text;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            text.append(buffer, got);
        }
        ::pclose(pipe);
    }
    return text;
}

std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// While the new bytes are written, nobody but the owner can read or change
// them, whatever the umask; the replaced file then has the earlier file's
// permissions, a new file those of the umask.
TEST(TAtomicFile, TemporaryFileIsTheOwnersAloneUntilCommit)
{
    TTempFolder folder;
    WriteBytes(folder / "old.hex", "earlier\r\n");
    ::chmod((folder / "old.hex").c_str(), 0640);
    struct TCase {
        const char* Name;
        mode_t Umask;
        mode_t Final;
    };
    const TCase cases[] = {{"old.hex", 0, 0640}, {"new.hex", 0, 0666}, {"new-027.hex", 027, 0640}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const mode_t umask = ::umask(c.Umask);
        {
            TAtomicFile file(folder / c.Name);
            file.Write("new\r\n");
            bool seen = false;
            for (const auto& entry : fs::directory_iterator(folder.Path())) {
                if (entry.path().filename().string().starts_with("."s + c.Name + ".")) {
                    seen = true;
                    EXPECT_EQ(StatusOf(entry.path()).st_mode & 07777, 0600U);
                }
            }
            EXPECT_TRUE(seen);
            file.Commit();
        }
        ::umask(umask);
        EXPECT_EQ(StatusOf(folder / c.Name).st_mode & 07777, c.Final);
        EXPECT_EQ(ReadBytes(folder / c.Name), "new\r\n");
    }
}

// As root the owner and group stay; a member of the file's group who is not
// its owner keeps the group, though the file becomes theirs.
TEST(TAtomicFile, KeepsOwnerAndGroup)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give files away";
    }
    TTempFolder folder;
    ::chmod(folder.Path().c_str(), 0777);
    const fs::path target = folder / "shared.hex";
    const auto reset = [&target](mode_t mode) {
        WriteBytes(target, "earlier\r\n");
        ASSERT_EQ(::chown(target.c_str(), kOwner, kGroup), 0);
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    };

    reset(02754);
    WriteTextFile(target, TLineList{"new"});
    struct stat status = StatusOf(target);
    EXPECT_EQ(status.st_uid, kOwner);
    EXPECT_EQ(status.st_gid, kGroup);
    EXPECT_EQ(status.st_mode & 07777, 02754U);

    reset(0664);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t groups[] = {kOther, kGroup};
        if (::setgroups(2, groups) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0) {
            ::_exit(2);
        }
        try {
            WriteTextFile(target, TLineList{"by a member"});
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int wait = 0;
    ASSERT_EQ(::waitpid(child, &wait, 0), child);
    ASSERT_TRUE(WIFEXITED(wait));
    ASSERT_EQ(WEXITSTATUS(wait), 0);
    status = StatusOf(target);
    EXPECT_EQ(ReadBytes(target), "by a member\r\n");
    EXPECT_EQ(status.st_uid, kOther);
    EXPECT_EQ(status.st_gid, kGroup);
    EXPECT_EQ(status.st_mode & 07777, 0664U);
}

TEST(TAtomicFile, KeepsAccessControlListAndExtendedAttributes)
{
    TTempFolder folder;
    const fs::path target = folder / "fw.hex";
    WriteBytes(target, "earlier\r\n");
    ::chmod(target.c_str(), 0640);
    // A named user may write; the group may only read.
    const std::string set = "setfacl -m u:" + std::to_string(kOwner) + ":rw- " + Quoted(target) +
                            " && setfattr -n user.build -v 42 " + Quoted(target);
    if (std::system((set + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "no ACLs or user attributes here";
    }
    const std::string acl = "getfacl -cnp " + Quoted(target);
    const std::string before = Output(acl);
    ASSERT_NE(before.find("user:" + std::to_string(kOwner) + ":rw-"), std::string::npos) << before;

    WriteTextFile(target, TLineList{"new"});
    EXPECT_EQ(ReadBytes(target), "new\r\n");
    EXPECT_EQ(Output(acl), before);
    EXPECT_EQ(Output("getfattr --absolute-names --only-values -n user.build " + Quoted(target)), "42");
    EXPECT_EQ(StatusOf(target).st_mode & 07777, 0660U); // the group bits show the ACL's mask

    // A new file in a folder with a default list gets what any new file
    // there gets, whatever the umask.
    std::filesystem::create_directory(folder / "shared");
    ASSERT_EQ(
        std::system(("setfacl -d -m u:" + std::to_string(kOwner) + ":rw-,m::rw- " + Quoted(folder / "shared")).c_str()),
        0);
    const mode_t umask = ::umask(077);
    WriteBytes(folder / "shared" / "by-the-shell", "");
    WriteTextFile(folder / "shared" / "new.hex", TLineList{"new"});
    ::umask(umask);
    const std::string expected = Output("getfacl -cnp " + Quoted(folder / "shared" / "by-the-shell"));
    ASSERT_NE(expected.find("mask::rw-"), std::string::npos) << expected;
    EXPECT_EQ(Output("getfacl -cnp " + Quoted(folder / "shared" / "new.hex")), expected);
}

// Where the path leads: through links, to the file they name, which is
// created when the link dangles; never through another user's link in a
// shared folder; and no further than the system would go.
TEST(TAtomicFile, FollowsLinksAsTheSystemWould)
{
    TTempFolder folder;
    const bool root = ::geteuid() == 0;
    fs::create_directory(folder / "sub");
    WriteBytes(folder / "t.hex", "earlier\r\n");
    fs::create_symlink("made.hex", folder / "dangling");
    fs::create_symlink("sub/made.hex", folder / "into-sub");
    fs::create_symlink(folder / "absolute.hex", folder / "sub" / "absolute");
    fs::create_symlink("loop-b", folder / "loop-a");
    fs::create_symlink("loop-a", folder / "loop-b");

    struct TCase {
        std::string Target;
        std::string Written; // the file that gets the bytes; empty for an error
        std::string Reason;
    };
    std::vector<TCase> cases = {
        {"dangling", "made.hex", ""},
        {"into-sub", "sub/made.hex", ""},
        {"sub/absolute", "absolute.hex", ""},
        {"sub/../dot.hex", "dot.hex", ""},
        {"t.hex/../t.hex", "", "Not a directory"},
        {"t.hex/", "", "Not a directory"},
        {"sub/", "", "Is a directory"},
        {"loop-a", "", "Too many levels of symbolic links"},
    };
    if (root) {
        // Shared folders: anyone may write in them, only owners may remove.
        for (const char* name : {"tmp", "tmp-of-owner", "group-tmp", "open"}) {
            fs::create_directory(folder / name);
            fs::create_symlink("../victim-" + std::string(name), folder / name / "out.hex");
            WriteBytes(folder / ("victim-" + std::string(name)), "earlier\r\n");
            ASSERT_EQ(::lchown((folder / name / "out.hex").c_str(), kOwner, kGroup), 0);
        }
        ::chmod((folder / "tmp").c_str(), 01777);
        ::chmod((folder / "tmp-of-owner").c_str(), 01777);
        ASSERT_EQ(::chown((folder / "tmp-of-owner").c_str(), kOwner, kGroup), 0);
        ::chmod((folder / "group-tmp").c_str(), 01775);
        ::chmod((folder / "open").c_str(), 0777);
        fs::create_symlink("../victim-mine", folder / "tmp" / "mine.hex");
        cases.push_back({"tmp/out.hex", "", "it is a symbolic link in a shared folder"});
        cases.push_back({"tmp/mine.hex", "victim-mine", ""});                 // the caller's own link
        cases.push_back({"tmp-of-owner/out.hex", "victim-tmp-of-owner", ""}); // the folder owner's
        cases.push_back({"group-tmp/out.hex", "victim-group-tmp", ""});       // not writable by all
        cases.push_back({"open/out.hex", "victim-open", ""});                 // not sticky
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Target);
        const std::string before = folder.Listing();
        const bool link = fs::is_symlink(folder / c.Target);
        try {
            WriteTextFile(folder / c.Target, TLineList{"new"});
            EXPECT_EQ(c.Reason, "") << "no error";
            EXPECT_EQ(ReadBytes(folder / c.Written), "new\r\n");
            EXPECT_EQ(fs::is_symlink(folder / c.Target), link) << "the link was replaced";
        } catch (const TFileError& error) {
            EXPECT_EQ(error.what(), "Cannot create file " + (folder / c.Target).string());
            EXPECT_EQ(error.Reason(), c.Reason);
            EXPECT_EQ(ReadBytes(folder / "t.hex"), "earlier\r\n");
            EXPECT_EQ(folder.Listing(), before);
        }
    }
    if (root) {
        EXPECT_EQ(ReadBytes(folder / "victim-tmp"), "earlier\r\n");
        EXPECT_EQ(TTempFolder::ListingOf(folder / "tmp"), "mine.hex;out.hex;");
    }
}

// A path longer than the system takes in one piece is walked a folder at a
// time.
TEST(TAtomicFile, ReplacesAFileWhosePathIsLongerThanPathMax)
{
    TTempFolder folder;
    const std::string part(200, 'd');
    fs::path path = folder.Path();
    int at = ::open(folder.Path().c_str(), O_PATH | O_DIRECTORY);
    while (path.string().size() <= PATH_MAX + 100) {
        ASSERT_EQ(::mkdirat(at, part.c_str(), 0700), 0);
        const int next = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY);
        ::close(at);
        at = next;
        path /= part;
    }
    for (const char* lines : {"old", "new"}) {
        WriteTextFile(path / "out.hex", TLineList{lines});
    }
    const int file = ::openat(at, "out.hex", O_RDONLY);
    char bytes[16] = {};
    EXPECT_EQ(::read(file, bytes, sizeof bytes), 5);
    EXPECT_STREQ(bytes, "new\r\n");
    ::close(file);
    ::close(at);
    // Leave a tree the folder's cleanup can remove.
    std::error_code ignored;
    fs::remove_all(folder / part, ignored);
    const std::string remove = "rm -rf " + Quoted(folder / part);
    EXPECT_EQ(std::system(remove.c_str()), 0);
}

// The temporary file is made beside the target, so the rename never has
// to cross from one file system to another.
TEST(TAtomicFile, SavesOntoAnotherFileSystem)
{
    TTempFolder folder;
    TSmallDisk disk(folder / "disk", "size=8m");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    TLineList lines;
    std::string expected;
    for (int i = 0; i < 60000; ++i) {
        const std::string line = ":10" + std::to_string(10000 + i).substr(1) + "00000102030405060708090A0B0C0D0E0F78";
        lines.Append(line);
        expected += line + "\r\n";
    }
    WriteBytes(folder / "disk" / "out.hex", "earlier\r\n");
    WriteTextFile(folder / "disk" / "out.hex", lines);
    EXPECT_TRUE(ReadBytes(folder / "disk" / "out.hex") == expected);
    EXPECT_EQ(TTempFolder::ListingOf(folder / "disk"), "out.hex;");
}

} // namespace

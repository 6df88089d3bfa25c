// A small RAM disk (tmpfs) mounted on a directory for the life of a test, so
// that a disk can really run full: of blocks at a chosen point, or of
// inodes.  Mounting needs root; without it mounted() is false and the test
// says it is skipped.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace mxtest {

class SmallDisk {
public:
    // A disk of `bytes` (whole pages) and at most `inodes` files on dir,
    // which exists; its root gets `mode`.
    SmallDisk(const std::string& dir, long bytes, long inodes = 0, unsigned mode = 0770) : dir_(dir)
    {
        std::string opts = "size=" + std::to_string(bytes) + ",mode=" + std::to_string(mode / 64) +
            std::to_string(mode / 8 % 8) + std::to_string(mode % 8);
        if (inodes > 0) opts += ",nr_inodes=" + std::to_string(inodes);
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Takes every block left with one file (`name` in the disk's root);
    // returns the bytes it took.
    long fill(const std::string& name = "FILLER") const
    {
        const int fd = ::open((dir_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0) return 0;
        const std::string block(4096, 'f');
        long taken = 0;
        for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) taken += n;
        ::close(fd);
        return taken;
    }
    // Takes every inode left with empty files FILLER.<n>; returns how many
    // it took (the files of an earlier call stay).
    int take_inodes() const
    {
        int taken = 0;
        for (int n = 0;; ++n) {
            const int fd = ::open((dir_ + "/FILLER." + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd < 0) return taken;
            ::close(fd);
            ++taken;
        }
    }
    // Gives the filler's blocks and inodes back.
    void free_all() const
    {
        ::unlink((dir_ + "/FILLER").c_str());
        for (int n = 0; ::unlink((dir_ + "/FILLER." + std::to_string(n)).c_str()) == 0; ++n) {}
    }

private:
    std::string dir_;
    bool mounted_ = false;
};

}  // namespace mxtest

/*
 * Gives an output its file descriptor and stream, and decides at open whether the bytes go
 * straight to the target or to a temporary beside it. open sets pending_ only for a temporary, and
 * that flag alone tells commit to rename and discard to unlink. A caller writes through the
 * stream, or closes it and lets something else write to the path, then calls commit; without that
 * call the destructor discards the work. Each failure leaves its errno in lastError_ and its text
 * in the caller's string.
 */
#include "host/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vd::host {
namespace {

std::string why(int error) { return std::strerror(error); }

}  // namespace

std::string resolvedOutputPath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return path;
    // Resolving links matters for the rename in commit: it then replaces the file a link points to
    // and leaves the link itself standing. If resolving fails, the absolute path is only tidied as
    // text.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    return (ec ? absolute.lexically_normal() : resolved).string();
}

bool namesStandardOutput(const std::string& path) {
    if (path == "-") return true;
    struct stat out{}, named{};
    // Device and inode numbers identify a file whatever name leads to it, so a link to the file
    // behind descriptor 1 matches as well.
    return fstat(STDOUT_FILENO, &out) == 0 && stat(path.c_str(), &named) == 0 && out.st_dev == named.st_dev &&
           out.st_ino == named.st_ino;
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& target, std::string& error, const std::string& extension) {
    // An object may be opened again: the earlier temporary has to go while path_ still names it.
    discard();
    target_ = target;
    inPlace_ = seekable_ = pending_ = false;
    int fd = -1;
    struct stat st{};
    if (namesStandardOutput(target)) {
        // A duplicate, so that closing the stream leaves descriptor 1 open; the 3 keeps the copy
        // clear of the standard descriptors.
        fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            error = target + ": cannot write to standard output (" + why(lastError_ = errno) + ")";
            return false;
        }
        inPlace_ = true;
        path_ = target;
        // A regular file from its start can have its header rewritten; one appended to cannot.
        const int flags = fcntl(fd, F_GETFL);
        seekable_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !(flags & O_APPEND) && lseek(fd, 0, SEEK_CUR) == 0;
    } else if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            lastError_ = EISDIR;
            error = target + ": is a directory";
            return false;
        }
        fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            error = target + ": cannot write (" + why(lastError_ = errno) + ")";
            return false;
        }
        inPlace_ = true;
        path_ = target;
    } else {
        // A name beside the file that nothing else has: hidden, with this process's number.
        const std::filesystem::path resolved(resolvedOutputPath(target));
        const std::string dir = resolved.parent_path().string();
        const std::string name = resolved.filename().string();
        static unsigned serial = 0;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            path_ = (dir == "/" ? "" : dir) + "/." + name + ".tmp" + std::to_string(getpid()) + "-" +
                    std::to_string(serial++) + extension;
            // O_EXCL refuses a name that exists, even as a link, so no other file is overwritten;
            // the next serial number is then tried. Any other error ends the attempts at once.
            fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            error = target + ": cannot create the file (" + why(lastError_ = errno) + ")";
            return false;
        }
        pending_ = seekable_ = true;
        final_ = resolved.string();
    }
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        // Saved first, since close and the unlink in discard may change errno.
        const int e = errno;
        ::close(fd);
        discard();
        error = target + ": cannot write (" + why(lastError_ = e) + ")";
        return false;
    }
    return true;
}

void OutputFile::closeStream() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
}

bool OutputFile::commit(std::string& error) {
    int failure = 0;
    if (stream_) {
        if (std::fflush(stream_) != 0) failure = errno ? errno : EIO;
        // The stream's error flag also catches a write that failed earlier, even when the last
        // flush succeeds.
        if (std::ferror(stream_) && !failure) failure = EIO;
        if (std::fclose(stream_) != 0 && !failure) failure = errno ? errno : EIO;
        stream_ = nullptr;
    }
    // The rename comes only after a successful close, so a short file never takes the target's
    // name.
    if (!failure && pending_ && std::rename(path_.c_str(), final_.c_str()) != 0) failure = errno;
    if (failure) {
        discard();
        error = target_ + ": cannot write the file (" + why(lastError_ = failure) + ")";
        return false;
    }
    pending_ = false;
    return true;
}

void OutputFile::discard() {
    closeStream();
    if (pending_) ::unlink(path_.c_str());
    pending_ = false;
}

}  // namespace vd::host

// An output that never destroys what was there: a regular file is written under a new temporary
// name beside it and takes the file's name only once it is complete (commit); until then, and
// when it fails, whatever had that name is left as it was, and discard() (or the destructor)
// removes only the temporary this run created. Standard output ("-", or a name for the same file
// as descriptor 1) and other files that are no regular files (a pipe, a terminal, a device) are
// written in place: there is nothing to keep and nothing to rename.
#pragma once
#include <cstdio>
#include <string>

namespace vd::host {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the output for `target`, with a stdio stream on it. `extension` ends the temporary's
    // name (an encoder that picks its container by the name needs the target's). False with
    // `error` ("TARGET: why") when it cannot be created.
    bool open(const std::string& target, std::string& error, const std::string& extension = "");

    std::FILE* stream() const { return stream_; }
    // Where the bytes go: the temporary, or the target itself when written in place.
    const std::string& path() const { return path_; }
    const std::string& target() const { return target_; }
    bool inPlace() const { return inPlace_; }
    // errno of the last open or commit that failed: the "why" of its message.
    int lastError() const { return lastError_; }
    // Whether the output can be rewritten from its start (a regular file).
    bool seekable() const { return seekable_; }
    // Closes the stream and leaves the file to others to write by its path (an encoder); the
    // temporary stays this run's, to commit or discard.
    void closeStream();

    // Flushes and closes, and gives the temporary the target's name; false with `error` when
    // the last writes or the rename fail (the temporary is then removed).
    bool commit(std::string& error);
    // Closes and removes the temporary (nothing is removed of an output written in place).
    void discard();

private:
    std::FILE* stream_ = nullptr;
    std::string target_;
    std::string path_;
    std::string final_;  // the target with its links resolved: what the rename replaces
    bool inPlace_ = false;
    bool seekable_ = false;
    bool pending_ = false;
    int lastError_ = 0;  // a temporary of this run's that is neither committed nor removed
};

// Whether `path` names standard output: "-", or the same file as descriptor 1.
bool namesStandardOutput(const std::string& path);

// The file `path` will be: its absolute name with the symbolic links of what exists resolved.
std::string resolvedOutputPath(const std::string& path);

}  // namespace vd::host

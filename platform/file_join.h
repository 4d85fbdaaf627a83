// Files that appear under their name only when they are complete: files joined byte for byte,
// and files replaced by new content. A failed or interrupted write never leaves a half-written
// file behind and never destroys the earlier file of the same name.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Writes the bytes of every source, in order, into a new temporary file in the folder of
// target, and renames it onto target once every byte is written and on disk. The result gets
// the permissions of a new program file. On any failure, and when a stop is requested
// (RequestStop in platform/process.h), the temporary file is removed and target is left as it
// was; the answer is then false and `error` names the file and the reason. The temporary file
// is named "." + the target's name + ".partial-" and six characters; onTemporary, when given,
// learns its path before a byte is written (a process killed meanwhile cannot remove it).
bool JoinFiles(const std::vector<std::string>& sources, const std::string& target,
               std::string& error,
               const std::function<void(const std::string&)>& onTemporary = nullptr);

// Who may read a replaced file: its owner alone (it holds secrets), or every user.
enum class FileReaders { kOwnerOnly, kEveryone };

// Replaces the file at path (its folder must exist) by one that holds exactly content: writes it
// whole to a temporary file beside it, puts that on disk and renames it onto path, so that a
// reader sees the old or the new file, never a part. On failure the old file is left as it was,
// no temporary file remains, and `error` names the file and the reason.
bool ReplaceFileAtomically(const std::string& path, const std::string& content,
                           FileReaders readers, std::string& error);

// Whether a copy may read a file through a symbolic link at its own name.
enum class LinkAtSource { kFollow, kRefuse };

// Copies one regular file to a new file of the same permissions, through the kernel where it
// can and without forcing it to disk (the finished package is; its inputs need not be). Fails
// with EEXIST when `to` exists, ELOOP when `from` is a refused link, and EINVAL for anything
// that is not a regular file (a FIFO or device is never waited on); on any failure a partly
// written `to` is removed. Answers 0 or the errno of the failure (ECANCELED when a stop was
// requested).
int CopyToNewFile(const std::string& from, const std::string& to,
                  LinkAtSource links = LinkAtSource::kFollow);

}  // namespace platform

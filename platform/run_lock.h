// The lock that keeps runs sharing a temporary folder from working at the same time, and the
// record of what the holding run may leave behind: a run killed before it could clean up leaves
// its record, and the next run to take the lock removes what it names.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

class RunLock {
 public:
  RunLock() = default;
  ~RunLock();  // releases the lock
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Opens the lock file, making it readable and writable by the running user only when it is
  // new. Refuses (false, error set) a symbolic link, anything but a regular file and a file of
  // another user.
  bool Open(const std::string& path, std::string& error);

  // Takes the lock; when another process holds it, calls beforeWaiting once and waits until the
  // lock is free. Answers false when a stop is requested (RequestStop) while waiting.
  bool Acquire(const std::function<void()>& beforeWaiting);

  // The paths the last holder noted and did not clear, in the order noted.
  std::vector<std::string> Leftovers() const;
  // Notes a path this run is about to make, so that a later run can remove it if this one dies.
  void Note(const std::string& path);
  // Forgets every noted path: what they name is gone.
  void Clear();

 private:
  int fd_ = -1;
};

}  // namespace platform
